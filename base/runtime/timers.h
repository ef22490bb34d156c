// Tasks run at deadlines of an injectable clock, on one jthread of their own, one at a time in
// deadline order (equal deadlines in the order they were set). Tests drive them with a FakeClock:
// the thread waits on the clock only while a task is pending, so an idle Timers is no sleeper.
// Tasks run inside the exception firewall and get the timers' stop token; a task may set further
// timers. join() (and the destructor) requests stop, joins and drops the tasks not yet due; a task
// set after it is dropped at once (id 0). Neither may run on the timers' own thread. Every method
// may be called from any thread.
//
// As a TimedExecutor, post() sets a task due now: the timers' thread is then a serial executor
// whose tasks and timers share one order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "base/runtime/executor.h"

namespace base::runtime {

class Timers final : public TimedExecutor {
 public:
  using Id = std::uint64_t;

  Timers(std::shared_ptr<Clock> clock, std::string name);
  ~Timers() override;
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Runs `task` once `deadline` is reached on the clock. Never blocks for long.
  Id at(Clock::Instant deadline, Task task);
  Id after(Clock::Duration delay, Task task) { return at(clock_->now() + delay, std::move(task)); }
  bool post(Task task) override { return at(clock_->now(), std::move(task)) != 0; }
  bool post_at(Clock::Instant deadline, Task task) override { return at(deadline, std::move(task)) != 0; }
  // True on the timers' own thread, while it runs a task.
  bool runs_tasks_on_current_thread() const override;
  // Forgets a task that has not started; false when it has started, ran or was never set.
  bool cancel(Id id);
  // Tasks waiting for their deadline.
  std::size_t pending() const;
  // Stop, wait for a running task to finish and the thread to end. Idempotent.
  void join();

 private:
  void run(std::stop_token stop);

  const std::shared_ptr<Clock> clock_;
  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::map<std::pair<Clock::Instant, Id>, Task> due_;
  Id next_id_ = 1;
  bool changed_ = false;  // a task was set or cancelled since the thread last looked
  std::once_flag joined_;
  std::jthread thread_;   // last: started once everything above exists
};

}  // namespace base::runtime

// A deterministic executor for tests: posted tasks wait in a queue until the test runs them on its
// own thread with run_until_idle(); tasks set for a later instant of a FakeClock become due when the
// test advances the clock through advance(). Code that posts work and sets timers can so be tested
// step by step, without real threads and without waiting on real time.
//
// post() and post_at() from any thread (a real thread handing work to the test included); the
// running methods only from the test's thread. The destructor drops tasks that never ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/clock_fake.h"
#include "base/runtime/executor.h"

namespace base::testing {

class ManualExecutor final : public runtime::TimedExecutor {
 public:
  // `clock` is the time post_at() and advance() go by; a fresh FakeClock when none is given.
  explicit ManualExecutor(std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>());
  ~ManualExecutor() override;

  bool post(Task task) override;
  // True while run_until_idle() (or advance()) runs a task on the calling thread.
  bool runs_tasks_on_current_thread() const override;

  // Queues `task` to become due once the clock reaches `at`.
  bool post_at(Clock::Instant at, Task task) override;
  bool post_after(Clock::Duration delay, Task task) { return post_at(clock_->now() + delay, std::move(task)); }

  // Runs queued and due tasks, those they post included, in order, until none is left. Returns how
  // many ran.
  std::size_t run_until_idle();
  // Moves the clock forward by `d`, stopping at each timed task's instant on the way to run what is
  // due then, so every task sees the time it was set for. Returns how many tasks ran.
  std::size_t advance(Clock::Duration d);

  // Tasks queued or set for later.
  std::size_t pending() const;
  // Running tasks see their token set; later posts are refused and queued tasks dropped.
  void request_stop();

  FakeClock& clock() const { return *clock_; }
  const std::shared_ptr<FakeClock>& shared_clock() const { return clock_; }

 private:
  std::shared_ptr<FakeClock> clock_;
  std::stop_source stop_;
  mutable std::mutex mutex_;
  std::deque<Task> ready_;
  std::map<std::pair<Clock::Instant, std::uint64_t>, Task> timed_;
  std::uint64_t next_id_ = 0;
  std::thread::id running_on_;
};

}  // namespace base::testing

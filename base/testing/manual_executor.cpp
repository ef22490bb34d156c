/*
 * Runs queued tasks one at a time on the thread that calls the running methods. run_until_idle()
 * moves due timers from a map ordered by instant into a queue and runs from its front; advance()
 * repeats that while stepping the clock from timer to timer. One mutex guards both containers, but
 * it is released while a task runs, so a task can post more.
 */
#include "base/testing/manual_executor.h"

#include <optional>

#include "base/check.h"

namespace base::testing {

ManualExecutor::ManualExecutor(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {
  PZ_CHECK(clock_ != nullptr);
}

ManualExecutor::~ManualExecutor() { request_stop(); }

bool ManualExecutor::post(Task task) {
  std::lock_guard g(mutex_);
  // Tested under the mutex that request_stop() holds while emptying the containers, so no task
  // slips in afterwards.
  if (stop_.stop_requested()) return false;
  ready_.push_back(std::move(task));
  return true;
}

bool ManualExecutor::post_at(Clock::Instant at, Task task) {
  std::lock_guard g(mutex_);
  if (stop_.stop_requested()) return false;
  // The id keeps keys distinct, so tasks set for the same instant become ready in posting order.
  timed_.emplace(std::pair(at, next_id_++), std::move(task));
  return true;
}

bool ManualExecutor::runs_tasks_on_current_thread() const {
  std::lock_guard g(mutex_);
  return running_on_ == std::this_thread::get_id();
}

std::size_t ManualExecutor::run_until_idle() {
  std::size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard g(mutex_);
      PZ_CHECK(running_on_ == std::thread::id{}, "run_until_idle() from inside a task");
      // Read again before each task, since a task may itself move the clock.
      const auto now = clock_->now();
      // Due timers join the queue in their order, behind what was posted before they fell due.
      while (!timed_.empty() && timed_.begin()->first.first <= now) {
        ready_.push_back(std::move(timed_.begin()->second));
        timed_.erase(timed_.begin());
      }
      if (ready_.empty() || stop_.stop_requested()) return ran;
      task = std::move(ready_.front());
      ready_.pop_front();
      running_on_ = std::this_thread::get_id();
    }
    task(stop_.get_token());
    ++ran;
    // Declared after `task`, so the mutex is unlocked before the task's captures are destroyed.
    std::lock_guard g(mutex_);
    running_on_ = {};
  }
}

std::size_t ManualExecutor::advance(Clock::Duration d) {
  const auto target = clock_->now() + d;
  std::size_t ran = run_until_idle();
  for (;;) {
    std::optional<Clock::Instant> next;
    {
      std::lock_guard g(mutex_);
      // Looked up afresh at each stop, as tasks may add timers: with timers at 1 s and 3 s and `d`
      // of 5 s, the clock stops at 1, 3 and then 5.
      if (!timed_.empty() && timed_.begin()->first.first <= target) next = timed_.begin()->first.first;
    }
    if (!next) break;
    if (*next > clock_->now()) clock_->advance(*next - clock_->now());
    ran += run_until_idle();
  }
  if (target > clock_->now()) clock_->advance(target - clock_->now());
  return ran + run_until_idle();
}

std::size_t ManualExecutor::pending() const {
  std::lock_guard g(mutex_);
  return ready_.size() + timed_.size();
}

void ManualExecutor::request_stop() {
  std::deque<Task> ready;
  std::map<std::pair<Clock::Instant, std::uint64_t>, Task> timed;
  {
    std::lock_guard g(mutex_);
    stop_.request_stop();
    ready.swap(ready_);
    timed.swap(timed_);
  }
  // Dropped outside the lock: a task's captures may post on their way out.
}

}  // namespace base::testing

/*
 * One thread waits for the earliest entry of a map keyed by deadline and id, takes it out and runs
 * it with the mutex released. Setting or cancelling a task edits the map under that mutex, sets
 * changed_ and notifies, so the thread looks again at which deadline comes first.
 */
#include "base/runtime/timers.h"

#include <algorithm>

#include "base/runtime/firewall.h"

namespace base::runtime {
namespace {
// The timers whose thread the current thread is, if any.
thread_local const Timers* current_timers = nullptr;
}  // namespace

Timers::Timers(std::shared_ptr<Clock> clock, std::string name)
    : clock_(std::move(clock)), name_(std::move(name)), thread_([this](std::stop_token stop) { run(stop); }) {}

Timers::~Timers() { join(); }

void Timers::join() {
  thread_.request_stop();
  std::call_once(joined_, [this] { thread_.join(); });
  // Tasks that never became due go now, outside the lock, with their captures.
  std::map<std::pair<Clock::Instant, Id>, Task> dropped;
  // Declared after `dropped`, so the mutex is released before the captures are destroyed.
  std::lock_guard g(mutex_);
  dropped.swap(due_);
}

Timers::Id Timers::at(Clock::Instant deadline, Task task) {
  Id id;
  {
    std::lock_guard g(mutex_);
    // join() requests stop before it locks the mutex to empty the map, so a task is either refused
    // here or swept there.
    if (thread_.get_stop_token().stop_requested()) return 0;  // `task` goes with this frame
    id = next_id_++;
    due_.emplace(std::pair{deadline, id}, std::move(task));
    changed_ = true;
  }
  cv_.notify_all();
  return id;
}

bool Timers::cancel(Id id) {
  Task dropped;  // destroyed after the lock is released
  {
    std::lock_guard g(mutex_);
    auto it = std::find_if(due_.begin(), due_.end(), [&](const auto& e) { return e.first.second == id; });
    if (it == due_.end()) return false;
    dropped = std::move(it->second);
    due_.erase(it);
    changed_ = true;
  }
  cv_.notify_all();
  return true;
}

bool Timers::runs_tasks_on_current_thread() const { return current_timers == this; }

std::size_t Timers::pending() const {
  std::lock_guard g(mutex_);
  return due_.size();
}

void Timers::run(std::stop_token stop) {
  current_timers = this;
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (due_.empty()) {
      cv_.wait(lock, stop, [&] { return !due_.empty(); });
      continue;
    }
    const auto first = due_.begin()->first.first;
    if (clock_->now() < first) {
      // Cleared under the lock that the wait releases, so no later change is missed.
      changed_ = false;
      clock_->wait_until(lock, cv_, first, stop, [&] { return changed_; });
      continue;
    }
    auto node = due_.extract(due_.begin());
    lock.unlock();
    guarded(name_, [&] { node.mapped()(stop); });
    // Destroys the captures while unlocked: a destructor that calls cancel() would otherwise
    // deadlock.
    node = {};
    lock.lock();
  }
}

}  // namespace base::runtime

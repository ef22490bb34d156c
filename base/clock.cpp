#include "base/clock.h"

#include "base/clock_fake.h"

#include <algorithm>

namespace base {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }

  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                  Instant deadline, std::stop_token stop,
                  const std::function<bool()>& ready) override {
    return cv.wait_until(lock, stop, deadline, ready);
  }
};

}  // namespace

bool Clock::sleep_until(Instant deadline, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  wait_until(lock, cv, deadline, stop, [] { return false; });
  return !stop.stop_requested() && now() >= deadline;
}

std::uint64_t Clock::unix_ms() const {
  auto since = system_now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::shared_ptr<Clock> system_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

// ---- FakeClock ----

FakeClock::FakeClock(SystemTime wall) : wall_(wall) {}

Clock::Instant FakeClock::now() const {
  std::lock_guard g(mutex_);
  return Instant{} + offset_;
}

Clock::SystemTime FakeClock::system_now() const {
  std::lock_guard g(mutex_);
  return wall_ + std::chrono::duration_cast<SystemTime::duration>(offset_);
}

void FakeClock::set_unix_ms(std::uint64_t ms) {
  std::lock_guard g(mutex_);
  wall_ = SystemTime{std::chrono::milliseconds(ms)} -
          std::chrono::duration_cast<SystemTime::duration>(offset_);
}

void FakeClock::advance(Duration d) {
  std::vector<Waiter> waiters;
  {
    std::lock_guard g(mutex_);
    offset_ += d;
    for (auto& w : waiters_) {
      ++w.notifying;
      waiters.push_back(w);
    }
  }
  // Taking each waiter's own mutex before notifying closes the gap between its check of the time
  // and its wait, so no wake-up is lost. A waiter does not leave (and free its mutex and condition
  // variable) while it is being notified: it waits for `notifying` to drop back to zero.
  for (auto& w : waiters) {
    { std::lock_guard g(*w.mutex); }
    w.cv->notify_all();
  }
  std::lock_guard g(mutex_);
  for (auto& w : waiters_)
    for (const auto& n : waiters)
      if (w.id == n.id) --w.notifying;
  changed_.notify_all();
}

std::size_t FakeClock::waiters() const {
  std::lock_guard g(mutex_);
  return waiters_.size();
}

bool FakeClock::wait_for_waiters(std::size_t n, std::chrono::milliseconds real_timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, real_timeout, [&] { return waiters_.size() >= n; });
}

bool FakeClock::wait_for_waiter_until(Instant deadline, std::size_t n, std::chrono::milliseconds real_timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, real_timeout, [&] {
    return waiters_.size() >= n &&
           std::any_of(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.deadline == deadline; });
  });
}

std::optional<Clock::Instant> FakeClock::next_deadline() const {
  std::lock_guard g(mutex_);
  std::optional<Instant> best;
  for (auto& w : waiters_)
    if (!best || w.deadline < *best) best = w.deadline;
  return best;
}

bool FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                           Instant deadline, std::stop_token stop,
                           const std::function<bool()>& ready) {
  std::uint64_t id;
  {
    std::lock_guard g(mutex_);
    id = next_id_++;
    waiters_.push_back(Waiter{id, lock.mutex(), &cv, deadline, 0});
    changed_.notify_all();
  }
  cv.wait(lock, stop, [&] { return ready() || now() >= deadline; });
  // Leave only once no advance() is still about to touch this waiter's mutex and condition
  // variable; the caller's lock is released meanwhile, since advance() takes it.
  lock.unlock();
  {
    std::unique_lock g(mutex_);
    changed_.wait(g, [&] {
      return std::none_of(waiters_.begin(), waiters_.end(),
                          [&](const Waiter& w) { return w.id == id && w.notifying > 0; });
    });
    std::erase_if(waiters_, [&](const Waiter& w) { return w.id == id; });
    changed_.notify_all();
  }
  lock.lock();
  return ready();
}

}  // namespace base

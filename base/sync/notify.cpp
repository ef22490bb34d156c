#include "base/sync/notify.h"

namespace base::sync {

void Notify::notify() {
  pending_.store(true);
  bells_.ring();
  if (sleepers_.load() == 0) return;
  // Taking the lock orders this notification after a sleeper's check of `pending_`, so a sleeper
  // between its check and its wait is not missed.
  { std::lock_guard g(mutex_); }
  cv_.notify_all();
}

bool Notify::wait_until(Clock& clock, Clock::Instant deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1);
  clock.wait_until(lock, cv_, deadline, stop, [&] { return pending_.load(); });
  sleepers_.fetch_sub(1);
  return pending_.exchange(false);
}

bool Notify::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  sleepers_.fetch_add(1);
  cv_.wait(lock, stop, [&] { return pending_.load(); });
  sleepers_.fetch_sub(1);
  return pending_.exchange(false);
}

}  // namespace base::sync

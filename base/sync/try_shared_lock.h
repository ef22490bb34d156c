// A shared/exclusive lock that is only ever tried, never waited for, and may be released by another
// thread than the one that took it (a guard handed to a background task releases it there), which
// std::shared_mutex forbids. Works with std::unique_lock and std::shared_lock through
// std::try_to_lock. Never blocks; thread-safe.
#pragma once

#include <atomic>
#include <cstdint>

namespace base::sync {

class TrySharedLock {
 public:
  bool try_lock() {
    std::int64_t free = 0;
    return holders_.compare_exchange_strong(free, kExclusive, std::memory_order_acquire);
  }
  void unlock() { holders_.store(0, std::memory_order_release); }

  bool try_lock_shared() {
    std::int64_t now = holders_.load(std::memory_order_relaxed);
    while (now != kExclusive)
      if (holders_.compare_exchange_weak(now, now + 1, std::memory_order_acquire)) return true;
    return false;
  }
  void unlock_shared() { holders_.fetch_sub(1, std::memory_order_release); }

 private:
  static constexpr std::int64_t kExclusive = -1;
  std::atomic<std::int64_t> holders_{0};  // -1 exclusive, else the number of shared holders
};

}  // namespace base::sync

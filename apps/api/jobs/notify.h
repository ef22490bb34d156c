// A wake-up signal that remembers one notification: a notify given while nobody waits ends the
// next wait at once. Waits go through the injectable clock. Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "base/clock.h"

namespace jobs {

class Notify {
 public:
  void notify() {
    {
      std::lock_guard g(mutex_);
      pending_ = true;
    }
    cv_.notify_one();
  }
  // True when woken by a notification (which it consumes), false at the deadline or on stop.
  bool wait_until(base::Clock& clock, base::Clock::Instant deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    bool woken = clock.wait_until(lock, cv_, deadline, stop, [&] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool pending_ = false;
};

}  // namespace jobs

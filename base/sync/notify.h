// A wake-up signal that remembers one notification: a notify given while nobody waits ends the
// next wait at once, and several notifies before a wait end only that one wait. notify() never
// waits for a waiter: it takes the lock only while someone sleeps, so an audio callback may call
// it. Waits with a deadline go through the injectable clock. Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "base/clock.h"
#include "base/sync/select.h"

namespace base::sync {

class Notify {
 public:
  // Never blocks for long; any thread.
  void notify();
  // True when woken by a notification (which it consumes), false at the deadline or on stop.
  // Blocks; any thread.
  bool wait_until(Clock& clock, Clock::Instant deadline, std::stop_token stop);
  // The same without a deadline: true when woken, false on stop.
  bool wait(std::stop_token stop);

  // For a Select: whether a notification waits, and taking it without waiting. Any thread.
  bool ready() const { return pending_.load(); }
  bool try_take() { return pending_.exchange(false); }
  // A Select's doorbell, rung by every notify (which then takes the doorbell's lock briefly).
  void attach(std::weak_ptr<Doorbell> bell) { bells_.add(std::move(bell)); }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::atomic<bool> pending_{false};
  // Threads inside a wait. A notifier that reads zero here skips the lock: the waiter counted
  // itself before reading `pending_`, so it sees the notification (both sides are seq_cst).
  std::atomic<int> sleepers_{0};
  Doorbells bells_;
};

}  // namespace base::sync

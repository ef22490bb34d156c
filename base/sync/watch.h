// The latest value of something that changes, with a version that counts the changes: readers
// read it at any time, waiters wait for a version newer than the one they saw. Intermediate values
// a waiter was too slow for are skipped, never queued. Writes never wait. Waits take a stop token
// and, with a deadline, go through the injectable clock. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/clock.h"
#include "base/sync/select.h"

namespace base::sync {

template <class T>
class Watch {
 public:
  struct Seen {
    T value;
    std::uint64_t version;
  };

  explicit Watch(T initial) : value_(std::move(initial)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Replaces the value and wakes every waiter. Never blocks for long.
  void set(T value) {
    {
      std::lock_guard g(mutex_);
      value_ = std::move(value);
      ++version_;
    }
    cv_.notify_all();
    bells_.ring();
  }

  // Changes the value in place with `change(T&)` and wakes every waiter, as one step: concurrent
  // updates never lose one another (a counter raised from two threads counts both). Never blocks
  // for long; allocates nothing of its own once a Select has attached.
  template <class Change>
  void update(Change&& change) {
    {
      std::lock_guard g(mutex_);
      change(value_);
      ++version_;
    }
    cv_.notify_all();
    bells_.ring();
  }

  // A Select's doorbell, rung by every set. Ready when read().version exceeds what the caller saw.
  // Attaching observes the value without changing it, so a read-only holder may attach too.
  void attach(std::weak_ptr<Doorbell> bell) const { bells_.add(std::move(bell)); }

  // The current value and its version (0 before the first set). Never blocks for long.
  Seen read() const {
    std::lock_guard g(mutex_);
    return Seen{value_, version_};
  }

  // The value once its version exceeds `seen`; nothing on stop. Blocks.
  std::optional<Seen> changed_after(std::uint64_t seen, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    if (!cv_.wait(lock, stop, [&] { return version_ > seen; })) return std::nullopt;
    return Seen{value_, version_};
  }
  // The same, giving up at `deadline` on `clock`. Blocks.
  std::optional<Seen> changed_after(std::uint64_t seen, Clock& clock, Clock::Instant deadline,
                                    std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    if (!clock.wait_until(lock, cv_, deadline, stop, [&] { return version_ > seen; })) return std::nullopt;
    return Seen{value_, version_};
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any cv_;
  T value_;
  std::uint64_t version_ = 0;
  mutable Doorbells bells_;
};

}  // namespace base::sync

// A clock for tests: time stands still until advance() moves it. Waiters registered through
// wait_until wake when their deadline is reached. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"

namespace base {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(SystemTime wall = SystemTime{std::chrono::milliseconds(1'700'000'000'000)});

  Instant now() const override;
  SystemTime system_now() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                  Instant deadline, std::stop_token stop,
                  const std::function<bool()>& ready) override;

  // Moves both clocks forward and wakes every waiter.
  void advance(Duration d);
  void set_unix_ms(std::uint64_t ms);

  // Threads currently blocked in wait_until, and the earliest deadline among them.
  std::size_t waiters() const;
  std::optional<Instant> next_deadline() const;
  // Blocks (for real, up to `real_timeout`) until at least `n` threads wait on this clock: the
  // synchronisation point of a test that must know a worker has gone to sleep.
  bool wait_for_waiters(std::size_t n,
                        std::chrono::milliseconds real_timeout = std::chrono::seconds(10)) const;
  // As wait_for_waiters, and one of them waits until exactly `deadline`: how a test knows that the
  // sleeper it paces (the one that sleeps a known step from now) is asleep, and not only others.
  bool wait_for_waiter_until(Instant deadline, std::size_t n,
                             std::chrono::milliseconds real_timeout = std::chrono::seconds(10)) const;

 private:
  struct Waiter {
    std::uint64_t id;
    std::mutex* mutex;
    std::condition_variable_any* cv;
    Instant deadline;
    int notifying;  // advance() calls still about to notify this waiter
  };

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Duration offset_{};
  SystemTime wall_;
  std::vector<Waiter> waiters_;
  std::uint64_t next_id_ = 0;
};

}  // namespace base

// The injectable clock. Everything that waits or reads the time goes through a Clock, so tests can
// drive time with FakeClock (clock_fake.h) and never sleep for real. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace base {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using SystemTime = std::chrono::system_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  // Monotonic time, for deadlines and durations.
  virtual Instant now() const = 0;
  // Wall-clock time, for timestamps.
  virtual SystemTime system_now() const = 0;

  // Waits on `cv` (with `lock` held on entry and exit) until `ready()` holds, `deadline` passes on
  // this clock, or `stop` is requested. Returns ready(). Blocks; any thread.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                          Instant deadline, std::stop_token stop,
                          const std::function<bool()>& ready) = 0;

  // Sleeps until `deadline` on this clock. Returns false when stopped first. Blocks; any thread.
  bool sleep_until(Instant deadline, std::stop_token stop);
  bool sleep_for(Duration d, std::stop_token stop) { return sleep_until(now() + d, stop); }

  // Milliseconds since the Unix epoch; 0 when the wall clock reads before it.
  std::uint64_t unix_ms() const;
};

// The process's real clock.
std::shared_ptr<Clock> system_clock();

}  // namespace base

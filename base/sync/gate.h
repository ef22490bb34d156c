// A one-permit gate: at most one holder at a time, handed out in the order the waiters arrived, so
// a later request never overtakes an earlier one. try_enter never waits (and never jumps a queue);
// enter waits for its turn, until a stop request (and, with a deadline, through the injectable
// clock); a waiter that gives up leaves the queue without ever holding the permit. A hold gives
// the permit back when dropped, on any thread; the gate must outlive its holds. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/clock.h"

namespace base::sync {

class Gate {
 public:
  class Hold {
   public:
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class Gate;
    explicit Hold(Gate* gate) : gate_(gate) {}
    Gate* gate_;
  };

  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The permit, or nothing while another holds it or waits for it. Never blocks.
  std::optional<Hold> try_enter();
  // The permit once every earlier waiter has had it; nothing when `stop` is requested first.
  // Blocks.
  std::optional<Hold> enter(std::stop_token stop);
  // The same, giving up at `deadline` on `clock` too. Blocks.
  std::optional<Hold> enter_until(Clock& clock, Clock::Instant deadline, std::stop_token stop);
  // How many callers wait for the permit now (the holder not counted). For tests and diagnostics.
  std::size_t waiting() const;

 private:
  // Queues a ticket and waits with `wait` (which takes the ready predicate) for its turn.
  template <class Wait>
  std::optional<Hold> take_turn(std::unique_lock<std::mutex>& lock, Wait&& wait);
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<std::uint64_t> queue_;
  std::uint64_t next_ticket_ = 0;
  bool held_ = false;
};

}  // namespace base::sync

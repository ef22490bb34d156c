// A one-permit gate: at most one holder at a time. try_enter never waits; enter waits for the
// holder to leave, until a stop request (and, with a deadline, through the injectable clock). A
// hold gives the permit back when dropped, on any thread; the gate must outlive its holds.
// Thread-safe.
#pragma once

#include <condition_variable>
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

  // The permit, or nothing while another holds it. Never blocks.
  std::optional<Hold> try_enter();
  // The permit once free; nothing when `stop` is requested first. Blocks.
  std::optional<Hold> enter(std::stop_token stop);
  // The permit once free; nothing at `deadline` on `clock` or on stop. Blocks.
  std::optional<Hold> enter_until(Clock& clock, Clock::Instant deadline, std::stop_token stop);

 private:
  void leave();

  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool held_ = false;
};

}  // namespace base::sync

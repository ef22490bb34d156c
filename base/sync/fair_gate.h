// A one-permit gate that hands its permit out in the order the waiters arrived, for work where a
// later request must never overtake an earlier one (one local text request at a time). A waiter
// that gives up (its stop token) leaves the queue without ever holding the permit. A hold gives the
// permit back when dropped, on any thread; the gate must outlive its holds. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace base::sync {

class FairGate {
 public:
  class Hold {
   public:
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class FairGate;
    explicit Hold(FairGate* gate) : gate_(gate) {}
    FairGate* gate_;
  };

  FairGate() = default;
  FairGate(const FairGate&) = delete;
  FairGate& operator=(const FairGate&) = delete;

  // The permit once every earlier waiter has had it; nothing when `stop` is requested first.
  // Blocks.
  std::optional<Hold> enter(std::stop_token stop);
  // How many callers wait for the permit now (the holder not counted). For tests and diagnostics.
  std::size_t waiting() const;

 private:
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<std::uint64_t> queue_;
  std::uint64_t next_ticket_ = 0;
  bool held_ = false;
};

}  // namespace base::sync

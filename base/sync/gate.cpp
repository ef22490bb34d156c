/*
 * Grants a single permit in ticket order. Both blocking entries go through take_turn and differ
 * only in the wait they pass in, while try_enter bypasses the queue; every dropped Hold ends in
 * leave, which wakes the waiters.
 */
#include "base/sync/gate.h"

#include <algorithm>

namespace base::sync {

Gate::Hold& Gate::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->leave();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

Gate::Hold::~Hold() {
  if (gate_) gate_->leave();
}

std::optional<Gate::Hold> Gate::try_enter() {
  std::lock_guard g(mutex_);
  // A free permit is not enough: between a leave and the front waiter waking, the queue is still
  // occupied, and taking the permit then would overtake it.
  if (held_ || !queue_.empty()) return std::nullopt;
  held_ = true;
  return Hold(this);
}

template <class Wait>
std::optional<Gate::Hold> Gate::take_turn(std::unique_lock<std::mutex>& lock, Wait&& wait) {
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  // The wait yields the predicate's last value, so a turn that has come counts even if a stop was
  // requested too.
  const bool mine = wait([&] { return !held_ && queue_.front() == ticket; });
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  if (!mine) {
    // The next in line may have been waiting behind this ticket alone.
    lock.unlock();
    cv_.notify_all();
    return std::nullopt;
  }
  // The mutex is held from the successful check to here, so no one else can take the permit in
  // between.
  held_ = true;
  return Hold(this);
}

std::optional<Gate::Hold> Gate::enter(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return take_turn(lock, [&](auto ready) { return cv_.wait(lock, stop, ready); });
}

std::optional<Gate::Hold> Gate::enter_until(Clock& clock, Clock::Instant deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return take_turn(lock, [&](auto ready) { return clock.wait_until(lock, cv_, deadline, stop, ready); });
}

std::size_t Gate::waiting() const {
  std::lock_guard g(mutex_);
  return queue_.size();
}

void Gate::leave() {
  {
    std::lock_guard g(mutex_);
    held_ = false;
  }
  cv_.notify_all();
}

}  // namespace base::sync

/*
 * Hands out one permit by ticket: enter queues a number and waits until it is at the front and the
 * permit is free, and a dropped Hold calls leave to wake the queue.
 */
#include "base/sync/fair_gate.h"

#include <algorithm>

namespace base::sync {

FairGate::Hold& FairGate::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->leave();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

FairGate::Hold::~Hold() {
  if (gate_) gate_->leave();
}

std::optional<FairGate::Hold> FairGate::enter(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  const bool mine = cv_.wait(lock, stop, [&] { return !held_ && queue_.front() == ticket; });
  // A waiter that gives up may stand anywhere in the queue, hence the search.
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  if (!mine) {
    // The next in line may have been waiting behind this ticket alone.
    lock.unlock();
    cv_.notify_all();
    return std::nullopt;
  }
  held_ = true;
  return Hold(this);
}

std::size_t FairGate::waiting() const {
  std::lock_guard g(mutex_);
  return queue_.size();
}

void FairGate::leave() {
  {
    std::lock_guard g(mutex_);
    held_ = false;
  }
  // Wakes all, since only the front ticket can proceed and notify_one might pick another.
  cv_.notify_all();
}

}  // namespace base::sync

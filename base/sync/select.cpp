#include "base/sync/select.h"

namespace base::sync {

void Doorbell::ring() {
  {
    std::lock_guard g(mutex_);
    ++count_;
  }
  cv_.notify_all();
}

std::uint64_t Doorbell::rung() const {
  std::lock_guard g(mutex_);
  return count_;
}

bool Doorbell::wait_past(std::uint64_t seen, Clock& clock, Clock::Instant deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  return clock.wait_until(lock, cv_, deadline, stop, [&] { return count_ > seen; });
}

void Doorbells::add(std::weak_ptr<Doorbell> bell) {
  std::lock_guard g(mutex_);
  bells_.push_back(std::move(bell));
  any_.store(true);
}

void Doorbells::ring() {
  if (!any_.load()) return;
  std::lock_guard ringing(ringing_);
  {
    std::lock_guard g(mutex_);
    std::erase_if(bells_, [&](const std::weak_ptr<Doorbell>& weak) {
      auto bell = weak.lock();
      if (!bell) return true;
      live_.push_back(std::move(bell));
      return false;
    });
  }
  // Rung outside the list's lock: a ring takes the waiter's lock, never the other way round.
  for (auto& bell : live_) bell->ring();
  live_.clear();  // keeps its capacity for the next ring
}

std::optional<std::size_t> Select::any_ready() {
  for (std::size_t i = 0; i < ready_.size(); ++i) {
    const std::size_t at = (next_ + i) % ready_.size();
    if (ready_[at]()) {
      next_ = (at + 1) % ready_.size();
      return at;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> Select::wait(Clock& clock, Clock::Instant deadline, std::stop_token stop) {
  while (!stop.stop_requested()) {
    // Read before asking the sources: a change after the question moves the count past it.
    const std::uint64_t seen = bell_->rung();
    if (auto ready = any_ready()) return ready;
    if (!bell_->wait_past(seen, clock, deadline, stop)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace base::sync

#include "base/sync/gate.h"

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
  if (held_) return std::nullopt;
  held_ = true;
  return Hold(this);
}

std::optional<Gate::Hold> Gate::enter(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait(lock, stop, [&] { return !held_; })) return std::nullopt;
  held_ = true;
  return Hold(this);
}

std::optional<Gate::Hold> Gate::enter_until(Clock& clock, Clock::Instant deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!clock.wait_until(lock, cv_, deadline, stop, [&] { return !held_; })) return std::nullopt;
  held_ = true;
  return Hold(this);
}

void Gate::leave() {
  {
    std::lock_guard g(mutex_);
    held_ = false;
  }
  cv_.notify_all();
}

}  // namespace base::sync

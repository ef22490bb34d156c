/*
 * Grants and returns holds by changing a count and a flag under one mutex, locked just for that
 * change, so a refusal comes at once and a moved-from hold returns nothing.
 */
#include "apps/api/recordings/gate.h"

namespace recordings {

MaintenanceGate::Hold::~Hold() {
  if (!gate_) return;
  std::lock_guard lock(gate_->mutex_);
  if (exclusive_)
    gate_->exclusive_ = false;
  else
    --gate_->shared_;
}

std::optional<MaintenanceGate::Hold> MaintenanceGate::try_shared() {
  std::lock_guard lock(mutex_);
  if (exclusive_ || shared_ >= kMaxShared) return std::nullopt;
  ++shared_;
  return Hold(this, false);
}

std::optional<MaintenanceGate::Hold> MaintenanceGate::try_exclusive() {
  std::lock_guard lock(mutex_);
  if (exclusive_ || shared_ > 0) return std::nullopt;
  exclusive_ = true;
  return Hold(this, true);
}

}  // namespace recordings

/*
 * Takes permits by lowering an atomic count that stops at zero, and ties each one to a Permit that
 * gives it back when destroyed or overwritten.
 */
#include "base/sync/semaphore.h"

namespace base::sync {

bool Semaphore::try_acquire() {
  std::uint64_t now = available_.load();
  // A failed exchange reloads `now`, so the zero test runs again on the fresh count.
  while (now > 0)
    if (available_.compare_exchange_weak(now, now - 1)) return true;
  return false;
}

void Semaphore::release() { available_.fetch_add(1); }

std::optional<Permit> Permit::try_take(std::shared_ptr<Semaphore> semaphore) {
  if (!semaphore->try_acquire()) return std::nullopt;
  return Permit(std::move(semaphore));
}

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (semaphore_) semaphore_->release();
    // The move leaves `other` empty, so its destructor gives nothing back.
    semaphore_ = std::move(other.semaphore_);
  }
  return *this;
}

Permit::~Permit() {
  if (semaphore_) semaphore_->release();
}

}  // namespace base::sync

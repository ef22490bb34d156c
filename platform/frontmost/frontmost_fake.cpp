/*
 * Simulates running applications as a map from pid to identity and name, with the front one kept
 * as a bare pid. Queries look up the pid and then compare the whole identity, so a pid launched
 * again at another instant no longer matches an earlier Target. Each method holds the one mutex
 * for its whole body and calls no other locking method, as the mutex is not recursive.
 */
#include "platform/frontmost/frontmost_fake.h"

namespace platform::frontmost {

Target FakeFrontmost::launch(std::int32_t pid, double launched_at, std::string name) {
  std::lock_guard lock(mutex_);
  Target id{launched_at, pid};
  apps_[pid] = App{id, std::move(name)};
  return id;
}

void FakeFrontmost::quit(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  // front_ is left alone: foreground() finds no entry for the pid and reports nothing.
  apps_.erase(pid);
}

void FakeFrontmost::bring_to_front(std::optional<std::int32_t> pid) {
  std::lock_guard lock(mutex_);
  front_ = pid;
}

void FakeFrontmost::refuse_activation(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = refuse;
}

int FakeFrontmost::activations() const {
  std::lock_guard lock(mutex_);
  return activations_;
}

std::optional<Target> FakeFrontmost::foreground() const {
  std::lock_guard lock(mutex_);
  if (!front_ || *front_ <= 0) return std::nullopt;
  auto it = apps_.find(*front_);
  if (it == apps_.end()) return std::nullopt;
  return it->second.id;
}

bool FakeFrontmost::alive(const Target& target) const {
  std::lock_guard lock(mutex_);
  auto it = apps_.find(target.pid);
  return target.pid > 0 && it != apps_.end() && it->second.id == target;
}

std::optional<std::string> FakeFrontmost::display_name(const Target& target) const {
  std::lock_guard lock(mutex_);
  auto it = apps_.find(target.pid);
  if (target.pid <= 0 || it == apps_.end() || !(it->second.id == target) || it->second.name.empty()) return std::nullopt;
  return it->second.name;
}

bool FakeFrontmost::activate(const Target& target) {
  std::lock_guard lock(mutex_);
  // Counts every attempt, including refused ones.
  ++activations_;
  auto it = apps_.find(target.pid);
  if (refuse_ || it == apps_.end() || !(it->second.id == target)) return false;
  front_ = target.pid;
  return true;
}

}  // namespace platform::frontmost

/*
 * Keeps secrets in a map keyed by service and account, under one mutex that each method holds
 * throughout. get, set and remove look at the injected failure before they touch the map, so a
 * failing call changes nothing; item and size skip that check.
 */
#include "platform/keychain_fake.h"

namespace platform {

std::expected<std::optional<std::string>, KeychainFailure> KeychainFake::get(std::string_view service,
                                                                             std::string_view account) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  auto it = items_.find(Key(service, account));
  // An absent item is a successful answer holding an empty optional, distinct from a failure.
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, KeychainFailure> KeychainFake::set(std::string_view service, std::string_view account,
                                                       std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  items_.insert_or_assign(Key(service, account), std::string(secret));
  return {};
}

std::expected<void, KeychainFailure> KeychainFake::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  // Erasing an absent key does nothing, so a repeated removal succeeds too.
  items_.erase(Key(service, account));
  return {};
}

void KeychainFake::fail_with(std::optional<KeychainFailure> failure) {
  std::lock_guard lock(mutex_);
  failure_ = failure;
}

std::optional<std::string> KeychainFake::item(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(Key(service, account));
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t KeychainFake::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace platform

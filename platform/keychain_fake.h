#pragma once
// An in-memory keychain for tests: items a test can seed and inspect, and a failure it can switch
// on for every call. Thread-safe.

#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

#include "platform/keychain.h"

namespace platform {

class KeychainFake final : public Keychain {
 public:
  std::expected<std::optional<std::string>, KeychainFailure> get(std::string_view service,
                                                                 std::string_view account) override;
  std::expected<void, KeychainFailure> set(std::string_view service, std::string_view account,
                                           std::string_view secret) override;
  std::expected<void, KeychainFailure> remove(std::string_view service, std::string_view account) override;

  // Every later call fails with `failure` (nothing: calls work again).
  void fail_with(std::optional<KeychainFailure> failure);
  // The stored secret, unaffected by fail_with.
  std::optional<std::string> item(std::string_view service, std::string_view account) const;
  std::size_t size() const;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string, std::less<>> items_;
  std::optional<KeychainFailure> failure_;
};

}  // namespace platform

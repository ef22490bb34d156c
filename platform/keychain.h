#pragma once
// The keychain: secrets kept by the system's secret store under a service name and an account
// name, such as the provider keys and the account session.
//
// Implementations: keychain_secret (Linux, the Secret Service through libsecret) and keychain_fake
// (in memory, for tests). The application picks one at start. Every call blocks while the store
// answers (it may show an unlock prompt); any thread, concurrently. A failure names its kind only:
// nothing of the item, secret or account, is carried, so no error text can leak either.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class KeychainFailure {
  unavailable,  // no secret store answers (no session bus, no Secret Service)
  failed,       // the store answered but refused or could not do the operation
};

class Keychain {
 public:
  virtual ~Keychain() = default;

  // The item's secret, byte for byte as stored; nothing when there is no such item.
  virtual std::expected<std::optional<std::string>, KeychainFailure> get(std::string_view service,
                                                                         std::string_view account) = 0;
  // Stores the secret, replacing the item's earlier one.
  virtual std::expected<void, KeychainFailure> set(std::string_view service, std::string_view account,
                                                   std::string_view secret) = 0;
  // Removes the item; an item that does not exist counts as removed.
  virtual std::expected<void, KeychainFailure> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace platform

#pragma once
// The keychain on the freedesktop Secret Service of the session bus (GNOME Keyring, KWallet...),
// through libsecret. Items live in the default collection under a schema of our own with the
// attributes "service" and "account"; the secret is stored as bytes, so what was set is what is
// read back. A locked collection makes the service ask the user to unlock it, and the call waits
// for that answer. Holds no state; any thread, concurrently.

#include "platform/keychain.h"

namespace platform {

class SecretKeychain final : public Keychain {
 public:
  std::expected<std::optional<std::string>, KeychainFailure> get(std::string_view service,
                                                                 std::string_view account) override;
  std::expected<void, KeychainFailure> set(std::string_view service, std::string_view account,
                                           std::string_view secret) override;
  std::expected<void, KeychainFailure> remove(std::string_view service, std::string_view account) override;
};

}  // namespace platform

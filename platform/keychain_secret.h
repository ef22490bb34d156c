#pragma once
// The keychain on the freedesktop Secret Service of the session bus (GNOME Keyring, KWallet...),
// through libsecret. Items live in the default collection under a schema of our own with the
// attributes "service" and "account"; the secret is stored as bytes, so what was set is what is
// read back. A locked collection makes the service ask the user to unlock it, and the call waits
// for that answer. It remembers which items the store does not hold (see the source); any thread,
// concurrently.

#include <memory>

#include "platform/keychain.h"

namespace platform {

struct KeychainAbsences;

class SecretKeychain final : public Keychain {
 public:
  SecretKeychain();
  ~SecretKeychain() override;
  SecretKeychain(const SecretKeychain&) = delete;
  SecretKeychain& operator=(const SecretKeychain&) = delete;

  std::expected<std::optional<std::string>, KeychainFailure> get(std::string_view service,
                                                                 std::string_view account) override;
  std::expected<void, KeychainFailure> set(std::string_view service, std::string_view account,
                                           std::string_view secret) override;
  std::expected<void, KeychainFailure> remove(std::string_view service, std::string_view account) override;

 private:
  // A read of the store itself.
  std::expected<std::optional<std::string>, KeychainFailure> read(std::string_view service, std::string_view account);

  std::shared_ptr<KeychainAbsences> absences_;
};

}  // namespace platform

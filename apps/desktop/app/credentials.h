// Provider keys typed by the user: the key prompt stores what the user types in a hidden system
// dialog straight into the keychain item the settings object reads (service
// "com.pellwick.dictate", account "<data root>:<provider>"), and removal deletes that item and the
// legacy key file. The key never passes through a page, a log or a command line, and every buffer
// that held it is zeroed on every path. An empty answer counts as canceled and leaves a saved key
// alone. prompt() blocks until the user answers: a worker thread only. Any thread otherwise.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "apps/desktop/identity/secrets.h"
#include "apps/desktop/ipc/dispatch.h"
#include "platform/dialog/secret_prompt.h"
#include "platform/keychain.h"

namespace shell::credentials {

inline constexpr std::string_view kUnknownProvider = "Unknown provider.";
inline constexpr std::string_view kKeychainUnavailable = "Keychain unavailable.";
inline constexpr std::string_view kDialogUnavailable = "Native key dialog unavailable.";
inline constexpr std::string_view kInvalidKey = "Invalid API key.";
inline constexpr std::string_view kNotSaved = "Keychain could not save the key.";
inline constexpr std::string_view kNotRemoved = "Keychain could not remove the key.";
inline constexpr std::string_view kLegacyNotRemoved = "Could not remove protected key.";
inline constexpr std::string_view kDialogFailed = "The key dialog could not be opened.";

// "saved" or "canceled", or a sentence.
std::expected<std::string, std::string> prompt(const std::filesystem::path& root, std::string_view provider,
                                               platform::Keychain& keychain, platform::dialog::SecretPrompt& dialog);

std::expected<void, std::string> remove(const std::filesystem::path& root, std::string_view provider,
                                        platform::Keychain& keychain);

// The IPC commands credential_prompt and credential_remove, main window only. Both are tasks: the
// keychain may hold the call while it asks the user to unlock it, which must not freeze the windows.
Operations operations(const std::filesystem::path& root, std::shared_ptr<platform::Keychain> keychain,
                      std::shared_ptr<platform::dialog::SecretPrompt> dialog);

// The keychain as the identity carry-over sees it: any service and account, failures as sentences
// that name no item.
class Keychain final : public identity::Secrets {
 public:
  explicit Keychain(std::shared_ptr<platform::Keychain> keychain) : keychain_(std::move(keychain)) {}
  std::expected<std::optional<std::string>, std::string> get(std::string_view service, std::string_view account) override;
  std::expected<void, std::string> set(std::string_view service, std::string_view account, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;

 private:
  std::shared_ptr<platform::Keychain> keychain_;
};

}  // namespace shell::credentials

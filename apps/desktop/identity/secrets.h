// The carry-over of keychain items from the legacy identity: each provider key and the account
// session moves to the current service under the current root's account name, once, without ever
// overwriting a value already stored there. A marker file in State records that nothing is left,
// so later starts skip the keychain. Blocks on the keychain; main thread during start-up.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace identity {

inline constexpr std::string_view kCurrentService = "com.pellwick.dictate";
inline constexpr std::string_view kLegacyService = "com.vantel.quillo";

// The keychain as the carry-over needs it. A missing item is "no value" for get and success for
// remove.
class Secrets {
 public:
  virtual ~Secrets() = default;
  virtual std::expected<std::optional<std::string>, std::string> get(std::string_view service,
                                                                     std::string_view account) = 0;
  virtual std::expected<void, std::string> set(std::string_view service, std::string_view account,
                                               std::string_view value) = 0;
  virtual std::expected<void, std::string> remove(std::string_view service, std::string_view account) = 0;
};

// True while root/State/identity-keychain-carried-over is absent.
bool secrets_pending(const std::filesystem::path& root);
// Creates the marker; a failure only means the carry-over is tried again next start.
void secrets_settled(const std::filesystem::path& root);

// Moves openai, gemini, grok, openrouter and google-session from the legacy service and accounts
// to (current service, "<root>:<name>"). True when every name is settled.
bool carry_over_secrets(Secrets& store, const std::filesystem::path& root, const std::filesystem::path& legacy_root);

}  // namespace identity

#include "apps/desktop/app/credentials.h"

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "apps/api/desktop_settings/credentials.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "base/fs/entry.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace shell::credentials {
namespace {

using transcription::ProviderId;
namespace store = desktop_settings::credentials;

// Local models need no key; only these four take one, compared exactly.
std::expected<ProviderId, std::string> provider_of(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, ProviderId>, 4> kProviders = {{
      {"openai", ProviderId::openai},
      {"gemini", ProviderId::gemini},
      {"grok", ProviderId::grok},
      {"openrouter", ProviderId::openrouter},
  }};
  for (const auto& [name, id] : kProviders)
    if (name == text) return id;
  return std::unexpected(std::string(kUnknownProvider));
}

// The typed key as stored: white space trimmed from both ends, then at most 512 bytes of
// printable ASCII (inner blanks kept). A view into the answer, so no copy of the key is made.
std::optional<std::string_view> checked(std::string_view answer) {
  const std::string_view key = base::unicode::trim(answer);
  if (key.size() > 512) return std::nullopt;
  for (unsigned char c : key)
    if (c < 0x20 || c >= 0x7f) return std::nullopt;
  return key;
}

// No secret store answering is told apart from one that refused the operation.
std::string_view failure(platform::KeychainFailure kind, std::string_view refused) {
  return kind == platform::KeychainFailure::unavailable ? kKeychainUnavailable : refused;
}

}  // namespace

std::expected<std::string, std::string> prompt(const std::filesystem::path& root, std::string_view provider,
                                               platform::Keychain& keychain, platform::dialog::SecretPrompt& dialog) {
  const ProviderId id = TRY(provider_of(provider));
  auto answer = dialog.ask(fmt::format("Enter your {} API key", provider));
  if (!answer) return std::unexpected(std::string(kDialogUnavailable));
  // The buffer zeroes itself when `answer` goes, on every return below.
  if (!answer->has_value()) return std::string("canceled");
  const platform::dialog::SecretBuffer& typed = **answer;
  if (typed.overflowed()) return std::unexpected(std::string(kInvalidKey));
  auto key = checked(typed.view());
  if (!key) return std::unexpected(std::string(kInvalidKey));
  // Storing an empty value would wipe a saved key for a dialog closed with nothing typed; the
  // readers treat an empty item as no key anyway.
  if (key->empty()) return std::string("canceled");
  if (auto saved = keychain.set(store::kKeychainService, store::keychain_account(root, id), *key); !saved)
    return std::unexpected(std::string(failure(saved.error(), kNotSaved)));
  return std::string("saved");
}

std::expected<void, std::string> remove(const std::filesystem::path& root, std::string_view provider,
                                        platform::Keychain& keychain) {
  const ProviderId id = TRY(provider_of(provider));
  if (auto removed = keychain.remove(store::kKeychainService, store::keychain_account(root, id)); !removed)
    return std::unexpected(std::string(failure(removed.error(), kNotRemoved)));
  const auto legacy = root / "State" / "credentials" / (std::string(provider) + ".cred");
  if (auto gone = base::fs::remove_file(legacy); !gone && gone.error().code != ENOENT) {
    base::fs::log_cause("removing a legacy key file", gone.error());
    return std::unexpected(std::string(kLegacyNotRemoved));
  }
  return {};
}

Operations operations(const std::filesystem::path& root, std::shared_ptr<platform::Keychain> keychain,
                      std::shared_ptr<platform::dialog::SecretPrompt> dialog) {
  Operations ops;
  ops["credential_prompt"] = [root, keychain, dialog](const security::Caller& caller,
                                                      const base::json::Value& args) -> Answer {
    TRY(security::window_only(caller, "main"));
    const auto provider = TRY(records::read<records::CredentialProvider>("credential_prompt", args)).provider;
    try {
      return TRY(prompt(root, provider, *keychain, *dialog));
    } catch (...) {
      return std::unexpected(std::string(kDialogFailed));
    }
  };
  ops["credential_remove"] = [root, keychain](const security::Caller& caller, const base::json::Value& args) -> Answer {
    TRY(security::window_only(caller, "main"));
    const auto provider = TRY(records::read<records::CredentialProvider>("credential_remove", args)).provider;
    TRY(remove(root, provider, *keychain));
    return nullptr;
  };
  return ops;
}

std::expected<std::optional<std::string>, std::string> Keychain::get(std::string_view service, std::string_view account) {
  auto item = keychain_->get(service, account);
  if (!item) return std::unexpected(std::string(kKeychainUnavailable));
  return std::move(*item);
}

std::expected<void, std::string> Keychain::set(std::string_view service, std::string_view account, std::string_view value) {
  if (!keychain_->set(service, account, value)) return std::unexpected(std::string(kNotSaved));
  return {};
}

std::expected<void, std::string> Keychain::remove(std::string_view service, std::string_view account) {
  if (!keychain_->remove(service, account)) return std::unexpected(std::string(kNotRemoved));
  return {};
}

}  // namespace shell::credentials

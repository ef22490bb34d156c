/*
 * Finds a provider's key by trying the environment, an optional extra source and the keychain in
 * that order, passing each candidate through the same check before it is used. A candidate from
 * the first two that fails the check is skipped, while an unusable keychain item is reported as
 * unreadable. `read`, `lookup` and `status` all rest on one private search and differ only in how
 * much of its answer they keep. A search that gets as far as the keychain may also delete a
 * leftover legacy key file.
 */
#include "apps/api/desktop_settings/credentials.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstring>

#include <fmt/format.h>

#include "apps/api/desktop_settings/layout.h"
#include "base/fs/entry.h"
#include "base/fs/status.h"
#include "base/log/log.h"

namespace desktop_settings::credentials {
namespace {

using std::filesystem::path;
using transcription::ProviderId;

// Applies to the trimmed key: 512 bytes pass, 513 are refused, and surrounding white space is not
// counted.
constexpr std::size_t kMaxKeyBytes = 512;

// The parent of a path with at least one component, the empty path for a single relative one;
// nothing for the empty path and for a root, which have no parent.
std::optional<path> parent(const path& p) {
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

// A missing text and one that fails the check both give nothing, which lets the search move on to
// the next place.
std::optional<std::string> key_of(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  return sanitize(*text);
}

// Legacy key files are never read, only looked for: presence alone makes the key unreadable.
ProtectedKey legacy_file_state(const path& file) {
  // The outer test asks whether the lookup worked, the inner one whether a file is there. Only a
  // working lookup that finds no file gives `Absent`; a failed lookup is treated like a file that
  // is present.
  auto status = base::fs::file_status_if_present(file);
  if (status && !*status) return Absent{};
  return Unreadable{};
}

void remove_legacy_file(const path& file, ProviderId provider) {
  auto removed = base::fs::remove_file(file);
  // A file that is already gone is the wanted end state, so it is not logged. Other failures are
  // logged and otherwise ignored, and the key is still returned.
  if (removed || removed.error().code == ENOENT) return;
  // Neither the path (it names the data root) nor anything of the key goes to the log.
  base::log::warning(fmt::format("the legacy {} key file could not be removed: {}",
                                 base::json::enum_text(provider), std::strerror(removed.error().code)));
}

// Adapts the store to the source interface by dropping where the key came from. It owns its own
// copy of the store, which shares the keychain and extra source through their shared pointers.
class StoreSource final : public CredentialSource {
 public:
  explicit StoreSource(Credentials store) : store_(std::move(store)) {}
  std::optional<std::string> read(ProviderId provider) const override {
    auto found = store_.read(provider);
    if (!found) return std::nullopt;
    return std::move(found->value);
  }

 private:
  Credentials store_;
};

}  // namespace

std::optional<std::string> sanitize(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // The decoding below indexes with 32-bit signed integers, so longer text is refused before
  // `length` is used.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  // Decode once: refuse ill-formed text, and find the first and last non-white-space characters.
  std::int32_t first = -1, end = 0;
  // `U8_NEXT` moves `i` past one character. `first` stays at the start of the first character that
  // is not white space, and `end` follows the byte after the latest one. For two blanks, "ab" and
  // a newline, `first` is 2 and `end` is 4, leaving "ab".
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    if (u_isUWhiteSpace(c)) continue;
    if (first < 0) first = start;
    end = i;
  }
  // Empty text and text of white space alone both end here.
  if (first < 0) return std::nullopt;
  std::string_view key = text.substr(first, end - first);
  if (key.size() > kMaxKeyBytes) return std::nullopt;
  // Trimming leaves the inside untouched, so a tab, line break or non-ASCII character in the
  // middle is refused here. This also keeps line breaks out of the request header a key is later
  // sent in.
  for (unsigned char c : key)
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  return std::string(key);
}

std::optional<const char*> environment_variable(ProviderId provider) {
  switch (provider) {
    case ProviderId::openai: return "OPENAI_API_KEY";
    case ProviderId::gemini: return "GEMINI_API_KEY";
    case ProviderId::grok: return "XAI_API_KEY";
    case ProviderId::openrouter: return "OPENROUTER_API_KEY";
    case ProviderId::local: return std::nullopt;
  }
  return std::nullopt;
}

std::string lossy_text(const path& root) {
  const std::string& raw = root.native();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
  const auto length = static_cast<std::int32_t>(raw.size());
  std::string account;
  account.reserve(raw.size() + 12);
  // Each maximal ill-formed subsequence becomes one U+FFFD, as U8_NEXT delimits it.
  for (std::int32_t i = 0; i < length;) {
    // Well-formed characters are copied byte for byte. The bytes "a", 0xFF, "b" become "a",
    // U+FFFD, "b": three bytes turn into five, since the replacement takes three.
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0)
      account += "\xEF\xBF\xBD";
    else
      account.append(raw, start, i - start);
  }
  return account;
}

// Existing items are found by this exact text, so changing its form, or moving the data root,
// makes stored keys look absent.
std::string keychain_account(const path& root, ProviderId provider) {
  std::string account = lossy_text(root);
  account += ':';
  account += base::json::enum_text(provider);
  return account;
}

std::optional<std::string> EnvironmentCredentials::read(ProviderId provider) const {
  auto variable = environment_variable(provider);
  if (!variable) return std::nullopt;
  return key_of(env_(*variable));
}

Credentials::Credentials(path folder, Lookup env, std::shared_ptr<platform::Keychain> keychain,
                         std::shared_ptr<const CredentialSource> source)
    : folder_(std::move(folder)), env_(std::move(env)), keychain_(std::move(keychain)), source_(std::move(source)) {}

std::optional<Credential> Credentials::read(ProviderId provider) const {
  auto found = find(provider);
  if (auto* key = std::get_if<Credential>(&found)) return std::move(*key);
  return std::nullopt;
}

std::variant<Credential, Absent, Unreadable> Credentials::find(ProviderId provider) const {
  // A variable that is set but fails the check does not end the search; the later places are still
  // asked.
  if (auto variable = environment_variable(provider))
    if (auto key = key_of(env_(*variable))) return Credential{std::move(*key), CredentialStatus::environment};
  // A key from the extra source is reported as `protected_store`, the same as one from the
  // keychain.
  if (source_)
    if (auto key = key_of(source_->read(provider))) return Credential{std::move(*key), CredentialStatus::protected_store};
  auto stored = protected_key(provider);
  if (auto* key = std::get_if<std::string>(&stored)) return Credential{std::move(*key), CredentialStatus::protected_store};
  if (std::holds_alternative<Unreadable>(stored)) return Unreadable{};
  return Absent{};
}

ProtectedKey Credentials::protected_key(ProviderId provider) const {
  // The local provider needs no key, so it is absent even when there is no keychain, not
  // unreadable.
  if (provider == ProviderId::local) return Absent{};
  // Climbs two levels: the folder /data/state/credentials gives the state folder /data/state and
  // the root /data. A bare relative "credentials" has an empty parent and then none, so no account
  // can be named and the key is unreadable.
  auto state = parent(folder_);
  auto root = state ? parent(*state) : std::nullopt;
  if (!root || !keychain_) return Unreadable{};
  auto item = keychain_->get(kKeychainService, keychain_account(*root, provider));
  // The outer result tells whether the keychain answered, the inner one whether it holds an item.
  // A failed answer returns before the legacy file is looked at or removed.
  if (!item) return Unreadable{};
  const path legacy = folder_ / (std::string(base::json::enum_text(provider)) + ".cred");
  if (!*item) return legacy_file_state(legacy);
  // Runs before the item is checked, so the file goes as soon as an item exists, even if that
  // item's text then proves unusable.
  remove_legacy_file(legacy, provider);
  if (auto key = sanitize(**item)) return std::move(*key);
  return Unreadable{};
}

// One pass, so the keychain is asked once: what `read` finds, else what the keychain said.
Credentials::Found Credentials::lookup(ProviderId provider) const {
  auto found = find(provider);
  // Braced initialisers are evaluated left to right, so `source` is copied before the credential
  // is moved from.
  if (auto* key = std::get_if<Credential>(&found)) return {key->source, std::move(*key)};
  return {std::holds_alternative<Unreadable>(found) ? CredentialStatus::unreadable : CredentialStatus::absent, std::nullopt};
}

// Costs a full search: it can block on the keychain and remove a legacy file, just as `read` can.
CredentialStatus Credentials::status(ProviderId provider) const { return lookup(provider).status; }

std::shared_ptr<const CredentialSource> Credentials::as_source() const {
  // Copies the store, so the returned source stays valid after this object is gone.
  return std::make_shared<StoreSource>(*this);
}

std::shared_ptr<const CredentialSource> key_source(const Lookup& env,
                                                   const std::expected<Layout, transcription::ApiError>& layout,
                                                   std::shared_ptr<platform::Keychain> keychain) {
  if (!layout || !keychain) return std::make_shared<EnvironmentCredentials>(env);
  // The temporary store may end with this statement because `as_source` keeps a copy of it.
  return Credentials(layout->state_dir / "credentials", env, std::move(keychain)).as_source();
}

}  // namespace desktop_settings::credentials

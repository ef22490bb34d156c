/*
 * Keeps one session record as JSON text in a keychain item whose account name comes from the data
 * root. What save writes with to_text, load reads back through parse, so a text that breaks the
 * validity rules is reported as invalid and never returned as a session.
 */
#include "apps/desktop/account/vault/vault.h"

namespace account::vault {
namespace {

// The path as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_text(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned char c = at(i);
    // The lead byte gives the length, with 0 for a byte that cannot start a sequence: 0xc0 and
    // 0xc1 would be overlong, and anything above 0xf4 lies past U+10FFFF.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 && c >= 0xc2 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e && c <= 0xf4 ? 4 : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (at(i + k) & 0xc0) == 0x80;
    if (ok && len == 3) {
      const unsigned char d = at(i + 1);
      // 0xe0 0x80 would begin an overlong form, and 0xed 0xa0 begins the surrogates at U+D800.
      ok = !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d >= 0xa0);
    }
    if (ok && len == 4) {
      const unsigned char d = at(i + 1);
      ok = !(c == 0xf0 && d < 0x90) && !(c == 0xf4 && d >= 0x90);
    }
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      // Skips one byte only, so valid text right after a bad byte survives; a trailing e2 82 gives
      // two marks.
      ++i;
    }
  }
  return out;
}

}  // namespace

Stored Stored::make(const AccountKey& key, const Display& display, std::string refresh_token) {
  return Stored{1, key.project_id, key.uid, std::move(refresh_token), display.email, display.name};
}

std::string to_text(const Stored& record) { return base::json::to_text(record); }

std::optional<Stored> parse(std::string_view text) {
  auto record = base::json::read<Stored>(text);
  if (!record || record->version != 1 || record->project_id.empty() || record->uid.empty() ||
      record->uid.size() > 128 || record->refresh_token.empty())
    return std::nullopt;
  return std::move(*record);
}

std::expected<std::optional<Stored>, LoadFailure> Keychain::load() {
  auto secret = keychain_->get(kService, account_);
  if (!secret) return std::unexpected(LoadFailure::unreadable);
  // The keychain answered and has no item, which is a success.
  if (!*secret) return std::optional<Stored>();
  auto record = parse(**secret);
  if (!record) return std::unexpected(LoadFailure::invalid);
  return record;
}

std::expected<void, Failed> Keychain::save(const Stored& record) {
  if (!keychain_->set(kService, account_, to_text(record))) return std::unexpected(Failed{});
  return {};
}

std::expected<void, Failed> Keychain::clear() {
  if (!keychain_->remove(kService, account_)) return std::unexpected(Failed{});
  return {};
}

std::unique_ptr<Vault> platform(std::shared_ptr<::platform::Keychain> keychain, const std::filesystem::path& root) {
  return std::make_unique<Keychain>(std::move(keychain), lossy_text(root.native()) + ":google-session");
}

}  // namespace account::vault

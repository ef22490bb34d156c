/*
 * Turns a stored key into the header that carries it: `current_credential` reads the key,
 * `credential` trims, formats and checks it. `configured` runs both and keeps only whether a
 * header came out, so it applies the very rules a request's header is made by.
 */
#include "apps/api/cleanup/provider/credential.h"

namespace cleanup::provider {
namespace {

using transcription::ProviderId;

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Shortens the view at both ends and copies nothing, so the result points into the caller's text
// and inner spaces stay.
std::string_view trim(std::string_view text) {
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> current_credential(const desktop_settings::credentials::CredentialSource& keys,
                                              ProviderId provider) {
  // The key source is not asked at all for `local`.
  if (provider == ProviderId::local) return std::nullopt;
  return keys.read(provider);
}

std::optional<base::http::Header> credential(ProviderId provider, std::optional<std::string_view> key) {
  if (!key || provider == ProviderId::local) return std::nullopt;
  const auto trimmed = trim(*key);
  if (trimmed.empty()) return std::nullopt;
  base::http::Header header;
  header.sensitive = true;
  if (provider == ProviderId::gemini) {
    header.name = "x-goog-api-key";
    header.value = std::string(trimmed);
  } else {
    header.name = "authorization";
    header.value = "Bearer " + std::string(trimmed);
  }
  // A tab, a control character or a non-ASCII byte would break the header line or be sent as
  // something other than the key the user saved.
  for (char c : header.value)
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  return header;
}

bool configured(const desktop_settings::credentials::CredentialSource& keys, ProviderId provider) {
  // `key` owns the text that the view below points to, so it has to outlive the call.
  const auto key = current_credential(keys, provider);
  return credential(provider, key ? std::optional<std::string_view>(*key) : std::nullopt).has_value();
}

}  // namespace cleanup::provider

/*
 * Decodes and authenticates a signed manifest. The order carries the guarantee: sizes are bounded
 * before decoding, and the signature is verified over the decoded bytes before they are parsed as
 * JSON, so unsigned content never reaches the manifest reader. Failures up to and including that
 * parse all return the same invalid() sentence, which does not reveal the stage.
 */
#include "apps/desktop/updates/security/envelope.h"

#include <optional>

#include "apps/api/limits/limits.h"
#include "apps/desktop/updates/security/minisign.h"
#include "base/base64.h"
#include "base/result.h"

namespace update_security {
namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // Both positions are inclusive, hence the + 1: for "  ab\n" they are 2 and 3, giving a length of
  // 2.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<std::string> carried_text(std::string_view s) {
  auto text = base::base64_decode(trim(s));
  if (!text || !limits::valid_utf8(*text)) return std::nullopt;
  return text;
}

Result<Manifest> Envelope::authenticate_for(std::string_view trust_key,
                                            std::span<const std::string_view> accepted_apps) const {
  if (payload.size() > kMaxPayloadChars || signature.size() > kMaxSignatureChars) return std::unexpected(invalid());
  auto bytes = base::base64_decode(payload);
  if (!bytes) return std::unexpected(invalid());
  auto key_text = carried_text(trust_key);
  auto key = key_text ? minisign::parse_public_key(*key_text) : std::nullopt;
  if (!key) return std::unexpected(invalid());
  auto signature_text = carried_text(signature);
  auto sig = signature_text ? minisign::parse_signature(*signature_text) : std::nullopt;
  if (!sig) return std::unexpected(invalid());
  if (!minisign::verify(*key, *sig, *bytes)) return std::unexpected(invalid());
  auto manifest = base::json::read<Manifest>(*bytes);
  if (!manifest) return std::unexpected(invalid());
  // Runs last, on a manifest whose signature already holds.
  TRY(check_rules(*manifest, accepted_apps));
  return *manifest;
}

}  // namespace update_security

// The signed envelope of a release: the manifest's bytes and their minisign signature, both in
// canonical Base64, as the feed serves them and the rollback record keeps them. No I/O; any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "apps/desktop/updates/security/manifest.h"
#include "apps/desktop/updates/security/sentences.h"
#include "base/json/codec.h"

namespace update_security {

// Limits on the two texts, checked before anything is decoded so memory stays bounded.
inline constexpr std::size_t kMaxPayloadChars = 16'384;
inline constexpr std::size_t kMaxSignatureChars = 4'096;

// The text of a minisign file carried inside a string: white space at both ends removed, canonical
// Base64 decoded, and UTF-8; nothing otherwise. Trust keys and signatures travel this way.
std::optional<std::string> carried_text(std::string_view s);

struct Envelope {
  // Base64 of the manifest's JSON bytes; never trimmed.
  std::string payload;
  // Base64 of a minisign signature file's text; white space at both ends is ignored.
  std::string signature;

  // The manifest, once the signature by `trust_key` (Base64 of a minisign public-key file) holds
  // over the payload and the manifest passes its rules with its `app` among `accepted_apps`; the
  // authentication sentence otherwise.
  Result<Manifest> authenticate_for(std::string_view trust_key, std::span<const std::string_view> accepted_apps) const;
};

}  // namespace update_security

template <>
struct base::json::Record<update_security::Envelope> {
  using E = update_security::Envelope;
  static constexpr std::string_view name = "Envelope";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("payload", &E::payload), field("signature", &E::signature));
};

// minisign public keys and signatures in their published text form, and their verification with
// Ed25519 from OpenSSL. Both signature forms are accepted: the legacy one ("Ed") over the message
// itself and the pre-hashed one ("ED") over its BLAKE2b-512 digest; either way the global
// signature must hold over the signature and its trusted comment, so the comment cannot be
// altered. Parsing is strict (canonical Base64, the exact line layout minisign writes). No I/O;
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update_security::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file: an "untrusted comment: " line, then the key line.
std::optional<PublicKey> parse_public_key(std::string_view text);
// The text of a signature file: the untrusted comment line, the signature line, the "trusted
// comment: " line and the global signature line.
std::optional<Signature> parse_signature(std::string_view text);

// True only when the key ids match and both the signature and the global signature hold.
bool verify(const PublicKey& key, const Signature& signature, std::string_view message);

}  // namespace update_security::minisign

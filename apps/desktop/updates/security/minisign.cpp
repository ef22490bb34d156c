/*
 * Turns minisign's text files into fixed-size arrays and checks Ed25519 signatures over them with
 * OpenSSL. Both parsers first pin the line layout, then decode Base64 and check the exact length
 * before copying bytes out. Verification works on the parsed structures and uses one key twice: on
 * the message or its digest, then on the signature joined to its trusted comment. Failures come
 * back as an empty optional or false, without a cause.
 */
#include "apps/desktop/updates/security/minisign.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/base64.h"

namespace update_security::minisign {
namespace {

// The trailing space belongs to the prefix, so a line that stops at the colon is refused.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a minisign file: split at line feeds, a carriage return before one dropped, and a
// final line feed allowed. Nothing else may follow the expected lines.
std::optional<std::vector<std::string_view>> lines(std::string_view text, std::size_t count) {
  // The views point into the caller's text, so they must not outlive it; the parsers copy whatever
  // they keep.
  std::vector<std::string_view> out;
  while (!text.empty() && out.size() < count) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  // With a count of 2, "a\nb\n" leaves nothing over and passes, "a\nb\n\n" leaves one line feed
  // and is refused, and "a" yields too few lines.
  if (out.size() != count || !text.empty()) return std::nullopt;
  return out;
}

template <std::size_t N>
void take(std::array<std::uint8_t, N>& to, std::string_view from) {
  // Copies N bytes without looking at the length of the source, so callers must have checked the
  // decoded size first.
  std::memcpy(to.data(), from.data(), N);
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL therefore takes the whole
  // message in one call rather than in pieces.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL may also return a negative value on error, which would convert to true; only 1 counts
  // as a valid signature.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Gives the 64 raw digest bytes, not hexadecimal text, since these are the bytes a pre-hashed
// signature covers.
std::optional<std::string> blake2b512(std::string_view message) {
  std::string digest(64, '\0');
  unsigned int size = 0;
  if (EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_blake2b512(), nullptr) != 1 ||
      size != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace

std::optional<PublicKey> parse_public_key(std::string_view text) {
  auto l = lines(text, 2);
  if (!l || !(*l)[0].starts_with(kUntrusted)) return std::nullopt;
  auto raw = base::base64_decode((*l)[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The algorithm reads "Ed" here even for
  // a key whose signatures are pre-hashed.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::nullopt;
  PublicKey key;
  take(key.key_id, std::string_view(*raw).substr(2, 8));
  take(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

std::optional<Signature> parse_signature(std::string_view text) {
  auto l = lines(text, 4);
  if (!l || !(*l)[0].starts_with(kUntrusted) || !(*l)[2].starts_with(kTrusted)) return std::nullopt;
  auto raw = base::base64_decode((*l)[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return std::nullopt;
  Signature sig;
  auto alg = raw->substr(0, 2);
  if (alg == "ED")
    sig.prehashed = true;
  else if (alg != "Ed")
    return std::nullopt;
  take(sig.key_id, std::string_view(*raw).substr(2, 8));
  take(sig.signature, std::string_view(*raw).substr(10, 64));
  // Kept without its prefix, because the global signature covers only the text after it.
  sig.trusted_comment = std::string((*l)[2].substr(kTrusted.size()));
  auto global = base::base64_decode((*l)[3]);
  if (!global || global->size() != 64) return std::nullopt;
  take(sig.global_signature, *global);
  return sig;
}

bool verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  if (key.key_id != signature.key_id) return false;
  if (signature.prehashed) {
    auto digest = blake2b512(message);
    if (!digest || !ed25519_verify(key.key, signature.signature, *digest)) return false;
  } else if (!ed25519_verify(key.key, signature.signature, message)) {
    return false;
  }
  // Built with an explicit length, since signature bytes may include zeros. The order, signature
  // first and comment after, must match what the signer signed.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  signed_comment += signature.trusted_comment;
  return ed25519_verify(key.key, signature.global_signature, signed_comment);
}

}  // namespace update_security::minisign

/*
 * Computes SHA-256 through OpenSSL's EVP interface, with the context kept in State so that the
 * header stays free of OpenSSL. Construction starts the digest, updates feed it and finish ends
 * it; the hex forms build on finish. A moved-from object has no State left and may only be
 * destroyed or assigned to.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace base {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
  // Freeing null does nothing, so this also holds when the constructor throws after a failed
  // allocation.
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  // Allocation failure of a digest context is out-of-memory; nothing sensible can continue.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

// Defaulted here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256 Sha256::copy() const {
  Sha256 out;
  if (EVP_MD_CTX_copy_ex(out.state_->ctx, state_->ctx) != 1) throw std::bad_alloc();
  return out;
}

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->ctx, data, size); }

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->ctx, digest.data(), &size);
  return digest;
}

std::string Sha256::finish_hex() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (auto byte : finish()) {
    // High half first: 0xba becomes "b", then "a".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace base

/*
 * Converts between 16 raw bytes and the text forms of a UUID, makes random ones and hashes them.
 * Parsing picks the form by length alone, strips any wrapper and hands the digits to one shared
 * reader, so malformed text ends as an empty optional. Generation throws if the random source
 * fails.
 */
#include "base/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace base {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hex digits, allowing hyphens only at the canonical positions when `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  Uuid out;
  // `digit` counts hex digits apart from `i`, which also counts hyphens. An even digit assigns the
  // high half of a byte and the next one ORs in the low half: "a7" gives 0xA0, then 0xA7.
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_value(text[i]);
    if (v < 0 || digit >= 32) return std::nullopt;
    if (digit % 2 == 0)
      out.bytes[digit / 2] = static_cast<std::uint8_t>(v << 4);
    else
      out.bytes[digit / 2] |= static_cast<std::uint8_t>(v);
    ++digit;
  }
  if (digit != 32) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false);
    case 36:
      return parse_digits(text, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return parse_digits(text.substr(1, 36), true);
    case 45:
      if (text.substr(0, 9) != "urn:uuid:") return std::nullopt;
      return parse_digits(text.substr(9), true);
    default:
      return std::nullopt;
  }
}

Uuid Uuid::v4() {
  Uuid u;
  std::size_t filled = 0;
  while (filled < u.bytes.size()) {
    // A short read advances `filled` and the loop asks for the rest.
    ssize_t n = ::getrandom(u.bytes.data() + filled, u.bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom cannot fail on a supported kernel once the pool is initialised; a missing
      // random source is not something any caller could recover from.
      throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  // Only six bits are overwritten, leaving 122 random: 0xAB in byte 6 becomes 0x4B, 0xFF in byte 8
  // becomes 0xBF.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace base

std::size_t std::hash<base::Uuid>::operator()(const base::Uuid& u) const noexcept {
  std::uint64_t a, b;
  // memcpy avoids an aliased or misaligned read. Without the multiplication, any UUID with two
  // equal halves would hash from 0.
  std::memcpy(&a, u.bytes.data(), 8);
  std::memcpy(&b, u.bytes.data() + 8, 8);
  return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
}

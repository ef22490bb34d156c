/*
 * Works directly on UTF-8 bytes and relies on the text being well formed, since neither function
 * reports a bad sequence.
 */
#include "apps/api/account_sync/wire/text.h"

#include <cstdint>

namespace account_sync::wire {

namespace {

bool white(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool blank(std::string_view text, bool feff_blank) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length. E2 80 83 has length 3 and builds 0x2, 0x80, then 0x2003,
    // which is white space.
    std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (!white(c) && !(feff_blank && c == 0xFEFF)) return false;
    i += length;
  }
  return true;
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  // Continuation bytes (binary 10xxxxxx) are skipped, so a four-byte character counts once.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace account_sync::wire

/*
 * Classifies and lowercases single code points through ICU, and builds two whole-string tests on
 * those classes. The string tests decode one character at a time and stop at the first one that
 * settles the answer.
 */
#include "apps/api/vocabulary/internal/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace vocabulary::unicode {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_alphabetic(c) || (c >= '0' && c <= '9');
  if (is_alphabetic(c)) return true;
  // The mask has one bit set for the character's general category, so a single AND tests all three
  // number categories.
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_word_char(char32_t c) {
  if (c == U'_' || is_alphanumeric(c)) return true;
  // The gaps are deliberate limits of the class: U+05BE, the Hebrew maqaf, falls between two
  // entries and therefore bounds a word.
  auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  return in(0x0300, 0x036F) || in(0x0591, 0x05BD) || c == 0x05BF || in(0x05C1, 0x05C2) || in(0x05C4, 0x05C5) ||
         c == 0x05C7 || in(0x0610, 0x061A) || in(0x064B, 0x065F) || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) ||
         in(0x200C, 0x200D) || in(0x203F, 0x2040) || in(0x20D0, 0x20FF) || in(0xFE20, 0xFE2F);
}

Lower lower(char32_t c) {
  Lower out;
  if (c < 0x80) {
    out.code[0] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    out.size = 1;
    return out;
  }
  // Most characters (all of Hebrew, for one) have no lowercase mapping; ICU's property says so
  // without the cost of a mapping call.
  if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
    out.code[0] = c;
    out.size = 1;
    return out;
  }
  // A code point above U+FFFF takes two UTF-16 units.
  UChar source[2];
  std::int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the mapping must not depend on the user's language.
  const std::int32_t n = u_strToLower(mapped, 8, source, length, "", &status);
  // On failure the character stands as its own mapping, so the result is never empty.
  if (error || U_FAILURE(status) || n <= 0 || n > 8) {
    out.code[0] = c;
    out.size = 1;
    return out;
  }
  // U16_NEXT moves i past one or two units, so a surrogate pair becomes one code point.
  std::int32_t i = 0;
  while (i < n && out.size < out.code.size()) {
    UChar32 m = 0;
    U16_NEXT(mapped, i, n, m);
    out.code[out.size++] = static_cast<char32_t>(m);
  }
  return out;
}

bool has_alphanumeric(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Char c = base::unicode::next(text, at);
    if (is_alphanumeric(c.code)) return true;
    at = c.end;
  }
  return false;
}

// Empty text gives true here but false in has_alphanumeric. A digit gives false, as in "12 Main
// St".
bool only_letters_and_spaces(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Char c = base::unicode::next(text, at);
    if (c.code != U' ' && !is_alphabetic(c.code)) return false;
    at = c.end;
  }
  return true;
}

}  // namespace vocabulary::unicode

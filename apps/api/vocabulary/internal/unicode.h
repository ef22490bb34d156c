// The character classes the dictionary works with beyond the common ones of base/unicode, all from
// ICU's tables: alphanumeric characters, the word characters that bound a dictionary match, and the
// per-character full lowercase mapping that snippet phrases are compared by. Pure functions; any
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/unicode/unicode.h"

namespace vocabulary::unicode {

using base::unicode::blank;
using base::unicode::Char;
using base::unicode::is_alphabetic;
using base::unicode::is_white_space;
using base::unicode::trim;

bool is_alphanumeric(char32_t c);    // Alphabetic, or a number (Nd, Nl, No)
// Alphanumeric, the low line, or one of the combining and joining marks that continue a word
// (Hebrew points and cantillation, Arabic harakat, combining diacritics, ZWNJ/ZWJ, ...).
bool is_word_char(char32_t c);

// The full lowercase mapping of one character (at most three code points; İ gives two).
struct Lower {
  std::array<char32_t, 3> code{};
  std::uint8_t size = 0;
  friend bool operator==(const Lower&, const Lower&) = default;
};
Lower lower(char32_t c);

// True when some character of `text` is alphanumeric.
bool has_alphanumeric(std::string_view text);
// True when every character of `text` is alphabetic or U+0020.
bool only_letters_and_spaces(std::string_view text);

}  // namespace vocabulary::unicode

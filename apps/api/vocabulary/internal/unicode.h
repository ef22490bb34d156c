// The character classes the dictionary works with, all from ICU's tables: Unicode white space,
// alphabetic and numeric characters, the word characters that bound a dictionary match, and the
// full lowercase mapping that snippet phrases are compared by. Text is UTF-8; a byte that does not
// start a well-formed sequence is read as one character of its own (U+FFFD), so ill-formed input
// is walked safely and never matches a letter. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vocabulary::unicode {

// One character of a UTF-8 text: its code point and its bytes [begin, end).
struct Char {
  char32_t code = 0;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// The characters of `text` in order.
std::vector<Char> decode(std::string_view text);

bool is_white_space(char32_t c);     // the White_Space property
bool is_alphabetic(char32_t c);      // the Alphabetic property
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

// True when the text has no character but white space (an empty text included).
bool blank(std::string_view text);
// `text` without the white space at both ends.
std::string_view trim(std::string_view text);
// True when some character of `text` is alphanumeric.
bool has_alphanumeric(std::string_view text);
// True when every character of `text` is alphabetic or U+0020.
bool only_letters_and_spaces(std::string_view text);

}  // namespace vocabulary::unicode

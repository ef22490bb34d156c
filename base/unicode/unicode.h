// Unicode character properties and case mapping for UTF-8 text, all from ICU's tables (never a
// table of our own). A byte that does not start a well-formed sequence is read as one U+FFFD
// character spanning the bytes ICU skipped, so ill-formed input is walked safely: it is never
// white space, a letter or a number. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base::unicode {

// One character of a UTF-8 text: its code point and its bytes [begin, end).
struct Char {
  char32_t code = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The character of `text` that starts at byte `at` (< text.size()); walking with `at = c.end` visits
// the same characters as `decode` without building a list.
Char next(std::string_view text, std::size_t at);

// The characters of `text` in order; their byte ranges cover the text without gaps.
std::vector<Char> decode(std::string_view text);

bool is_white_space(char32_t c);  // White_Space
bool is_alphabetic(char32_t c);   // Alphabetic
bool is_numeric(char32_t c);      // any Numeric_Type but None (digits, letter numbers, fractions...)

// True when the text has no character but white space (an empty text included).
bool blank(std::string_view text);
// `text` without the white space at its end, and at both ends.
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// The full Unicode lower case of `text` (root locale, so "İ" gives two code points). Ill-formed
// bytes are kept as they are.
std::string to_lower(std::string_view text);
// The full Unicode upper case of `text` (root locale, so "ß" gives "SS"). Ill-formed bytes are kept
// as they are.
std::string to_upper(std::string_view text);

}  // namespace base::unicode

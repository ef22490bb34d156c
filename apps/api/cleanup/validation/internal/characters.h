// The character classes of the token model, shared by the checks built on it. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/validation/tokens.h"

namespace cleanup::validation::internal {

inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// An ASCII letter, or an Alphabetic character from U+00AA up.
bool is_letter(char32_t c);
// Combining diacritics and Hebrew points and marks, which belong to the word they sit on.
inline bool is_word_mark(char32_t c) { return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0591 && c <= 0x05C7); }
// A character above U+00B1 with a Unicode numeric type (superscripts, fractions, other scripts' digits).
bool is_numeric_char(char32_t c);
// The punctuation that may sit between tokens without being one.
bool is_gap_punctuation(char32_t c);

// The phrase of each SPOKEN_CUES row as word tokens ("w:question", "w:mark"), in table order.
const std::vector<std::vector<std::string>>& spoken_cue_words();

// True when `gap` holds one of the characters of the cue.
bool holds_cue_character(std::string_view gap, const SpokenCue& cue);

}  // namespace cleanup::validation::internal

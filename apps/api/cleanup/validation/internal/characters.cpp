/*
 * Sorts code points into character classes and turns the spoken cue table into word tokens that
 * can be matched against a token list.
 */
#include "apps/api/cleanup/validation/internal/characters.h"

#include "base/unicode/unicode.h"

namespace cleanup::validation::internal {

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return c >= 0xAA && base::unicode::is_alphabetic(c);
}

// The bound leaves out ASCII digits, which is_digit covers; U+00B2, superscript two, is the first
// character that can pass.
bool is_numeric_char(char32_t c) { return c > 0xB1 && base::unicode::is_numeric(c); }

bool is_gap_punctuation(char32_t c) {
  switch (c) {
    case U'!': case U'"': case U'\'': case U'(': case U')': case U',': case U'-': case U'.': case U':':
    case U';': case U'?': case U'[': case U']': case U'{': case U'}': case 0x00AB: case 0x00BB:
    case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x201E:
    case 0x2026:
      return true;
    default:
      return false;
  }
}

namespace {

std::vector<std::vector<std::string>> split_cues() {
  std::vector<std::vector<std::string>> rows;
  for (const auto& cue : SPOKEN_CUES) {
    std::vector<std::string> row;
    std::string_view rest = cue.phrase;
    while (!rest.empty()) {
      const auto space = rest.find(' ');
      // On the last word find gives npos, and substr(0, npos) takes all that is left.
      row.push_back("w:" + std::string(rest.substr(0, space)));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

const std::vector<std::vector<std::string>>& spoken_cue_words() {
  // Built on the first call; a function-local static is initialised once even when threads race.
  // Row r matches SPOKEN_CUES[r], which cues_preserved relies on.
  static const std::vector<std::vector<std::string>> words = split_cues();
  return words;
}

bool holds_cue_character(std::string_view gap, const SpokenCue& cue) {
  for (std::size_t k = 0; k < cue.count; ++k)
    if (gap.find(cue.characters[k]) != std::string_view::npos) return true;
  return false;
}

}  // namespace cleanup::validation::internal

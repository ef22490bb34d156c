// The token model that every check of a text model's rewrite works on: a text cut into tagged
// tokens (words, numbers, links, symbols) with the white space and punctuation between them kept
// apart, so that checks compare what was said rather than raw strings.
//
// Token texts: "w:" a word in lower case, with U+2019 as an apostrophe and negative contractions
// written out ("don't" gives "w:do", "w:not"); "n:" a number, with en dash, em dash and minus sign
// written as "-"; "x:" a white-space-delimited run holding "://", "@" or starting "www.", exactly as
// written; "s:" one other character. "plus 3" and "3 point 14" merge into "n:+3" and "n:3.14".
// Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cleanup::validation {

struct Tokens {
  std::vector<std::string> items;
  // Always one more than `items`: gaps[k] is the text before items[k], the last one the text after
  // the last token. Only white space and gap punctuation, exactly as written.
  std::vector<std::string> gaps{std::string()};

  // Appends the token and starts a new, empty gap after it.
  void push(std::string token);

  friend bool operator==(const Tokens&, const Tokens&) = default;
};

// The token model of `text`. Never fails; ill-formed UTF-8 bytes become symbols.
Tokens tokens(std::string_view text);

// A spoken phrase and the characters that may stand for it once it is turned into punctuation.
struct SpokenCue {
  std::string_view phrase;
  std::array<std::string_view, 3> characters;
  std::size_t count;
};

// Matched word by word against word tokens; the polish check shares the table.
inline constexpr std::array<SpokenCue, 31> SPOKEN_CUES = {{
    {"open parentheses", {"("}, 1},
    {"close parentheses", {")"}, 1},
    {"open parenthesis", {"("}, 1},
    {"close parenthesis", {")"}, 1},
    {"open quote", {"\"", "\u201C"}, 2},
    {"close quote", {"\"", "\u201D"}, 2},
    {"double quote", {"\"", "\u201C", "\u201D"}, 3},
    {"single quote", {"'", "\u2018", "\u2019"}, 3},
    {"new paragraph", {"\n"}, 1},
    {"new line", {"\n"}, 1},
    {"dot dot dot", {"\u2026"}, 1},
    {"question mark", {"?"}, 1},
    {"exclamation mark", {"!"}, 1},
    {"פתח מירכאות", {"\"", "\u201C"}, 2},
    {"סגור מירכאות", {"\"", "\u201D"}, 2},
    {"פתח מרכאות", {"\"", "\u201C"}, 2},
    {"סגור מרכאות", {"\"", "\u201D"}, 2},
    {"פתח סוגריים", {"("}, 1},
    {"סגור סוגריים", {")"}, 1},
    {"פסקה חדשה", {"\n"}, 1},
    {"שורה חדשה", {"\n"}, 1},
    {"סימן שאלה", {"?"}, 1},
    {"סימן קריאה", {"!"}, 1},
    {"שלוש נקודות", {"\u2026"}, 1},
    {"נקודתיים", {":"}, 1},
    {"פסיק", {","}, 1},
    {"נקודה", {"."}, 1},
    {"colon", {":"}, 1},
    {"comma", {","}, 1},
    {"ellipsis", {"\u2026"}, 1},
    {"apostrophe", {"'", "\u2019"}, 2},
}};

}  // namespace cleanup::validation

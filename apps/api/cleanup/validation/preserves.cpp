/*
 * Walks the source and output tokens side by side with two indexes. Equal tokens advance both, and
 * the allowances are tried only where the sides differ: a filler or a spoken cue moves the source
 * index alone. The output index moves on a match and in no other way, so a word the source lacks
 * ends in refusal. Size and NUL tests run before anything is tokenized.
 */
#include "apps/api/cleanup/validation/preserves.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "apps/api/cleanup/validation/internal/characters.h"
#include "apps/api/cleanup/validation/tokens.h"
#include "base/unicode/unicode.h"

namespace cleanup::validation {
namespace {

constexpr std::array<std::string_view, 3> kFillers = {"w:um", "w:uh", "w:אממ"};
// A word after these must survive literally ("not", "the word", "called"...), so no allowance
// applies within four tokens of one.
constexpr std::array<std::string_view, 11> kScopeWords = {"w:no",    "w:not",     "w:לא",   "w:אל",
                                                          "w:word",  "w:never",   "w:בלי",  "w:called",
                                                          "w:literal", "w:מילה", "w:המילה"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view token) {
  return std::find(list.begin(), list.end(), token) != list.end();
}

// Caps instead of wrapping: a wrapped product could give a tiny limit and refuse good outputs.
std::size_t saturating_limit(std::size_t source_bytes) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  if (source_bytes > (kMax - 8'192) / 8) return kMax;
  return 8 * source_bytes + 8'192;
}

// The row of SPOKEN_CUES whose phrase starts at source token `s` and whose character stands in
// the output gap; its word count, or 0.
std::size_t spoken_cue_at(const std::vector<std::string>& source, std::size_t s, std::string_view gap) {
  const auto& rows = internal::spoken_cue_words();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& words = rows[r];
    // Needs s < source.size(), which the caller's loop ensures; the length test must come before
    // std::equal to keep it inside the source.
    if (source.size() - s < words.size() || !std::equal(words.begin(), words.end(), source.begin() + s)) continue;
    if (internal::holds_cue_character(gap, SPOKEN_CUES[r])) return words.size();
  }
  return 0;
}

}  // namespace

bool preserves(std::string_view source, std::string_view output, bool spoken_punctuation, bool remove_fillers) {
  if (output.find('\0') != std::string_view::npos || output.size() > saturating_limit(source.size())) return false;
  if (base::unicode::blank(output)) return false;
  const Tokens from = tokens(source);
  const Tokens to = tokens(output);
  const auto& src = from.items;
  const auto& out = to.items;
  if (src.empty()) return out.empty();
  std::size_t s = 0;
  std::size_t o = 0;
  while (s < src.size()) {
    if (o < out.size() && out[o] == src[s]) {
      ++s;
      ++o;
      continue;
    }
    if (remove_fillers && among(kFillers, src[s])) {
      ++s;
      continue;
    }
    for (std::size_t back = s >= 4 ? s - 4 : 0; back < s; ++back)
      if (among(kScopeWords, src[back])) return false;
    // gaps holds one entry more than items, so to.gaps[o] exists even when the output is used up.
    // For "is it done question mark" and "Is it done?" the walk reaches s = 3, o = 3, finds "?" in
    // gaps[3] and moves s to 5.
    const std::size_t cue = spoken_punctuation ? spoken_cue_at(src, s, to.gaps[o]) : 0;
    if (cue == 0) return false;
    s += cue;
  }
  return o == out.size();
}

}  // namespace cleanup::validation

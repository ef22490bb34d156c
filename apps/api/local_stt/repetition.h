// The guard against a speech worker looping on a phrase ("yes yes yes yes", "a b a b a b"): finds
// the longest run of a phrase of up to 8 words repeated back to back, case ignored, and cuts the
// copies out. Words are runs of Unicode alphabetic or numeric characters and apostrophes (' and ’);
// lower-casing is ICU's full mapping. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace local_stt::repetition {

struct Word {
  std::size_t begin = 0;  // byte offsets in the text
  std::size_t end = 0;    // exclusive
  std::string lower;
  friend bool operator==(const Word&, const Word&) = default;
};
std::vector<Word> words(std::string_view text);

struct Finding {
  std::size_t first_end = 0;  // end byte of the first occurrence
  std::size_t last_end = 0;   // end byte of the last consecutive occurrence
  std::size_t count = 0;      // occurrences: at least 3, at least 4 for one word
  friend bool operator==(const Finding&, const Finding&) = default;
};
std::optional<Finding> find(std::string_view text);

// The text up to the end of the first occurrence, then from the end of the last one.
std::string collapse(std::string_view text, const Finding& finding);

}  // namespace local_stt::repetition

/*
 * Walks the decoded characters word by word but slices the original bytes, so Unicode white space
 * counts as a separator and the pieces remain views.
 */
#include "apps/api/cleanup/text/email_parts.h"

#include "base/unicode/unicode.h"

namespace cleanup::text {

std::vector<std::pair<bool, std::string_view>> email_parts(std::string_view text) {
  std::vector<std::pair<bool, std::string_view>> pieces;
  const auto chars = base::unicode::decode(text);
  std::size_t done = 0;  // end of the last "@" word
  std::size_t i = 0;
  while (i < chars.size()) {
    if (base::unicode::is_white_space(chars[i].code)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < chars.size() && !base::unicode::is_white_space(chars[end].code)) ++end;
    const std::size_t begin = chars[i].begin;
    // `end` is past `i` here because `chars[i]` is not white space, so `end - 1` is valid.
    const std::size_t stop = chars[end - 1].end;
    const std::string_view word = text.substr(begin, stop - begin);
    if (word.find('@') != std::string_view::npos) {
      // Skipped when the text opens with an "@" word: `begin` and `done` are both 0.
      if (begin > done) pieces.emplace_back(false, text.substr(done, begin - done));
      pieces.emplace_back(true, word);
      done = stop;
    }
    i = end;
  }
  if (done < text.size()) pieces.emplace_back(false, text.substr(done));
  return pieces;
}

}  // namespace cleanup::text

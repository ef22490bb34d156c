#include "apps/api/local_stt/repetition.h"

#include "base/unicode/unicode.h"

namespace local_stt::repetition {
namespace {

constexpr std::size_t kLongestPhrase = 8;

bool word_char(char32_t c) {
  return c == U'\'' || c == U'\u2019' || base::unicode::is_alphabetic(c) || base::unicode::is_numeric(c);
}

bool same_phrase(const std::vector<Word>& w, std::size_t a, std::size_t b, std::size_t k) {
  for (std::size_t i = 0; i < k; ++i)
    if (w[a + i].lower != w[b + i].lower) return false;
  return true;
}

}  // namespace

std::vector<Word> words(std::string_view text) {
  std::vector<Word> out;
  std::size_t at = 0;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t begin = kNone;  // start of the word being read
  while (at < text.size()) {
    const auto c = base::unicode::next(text, at);
    if (word_char(c.code)) {
      if (begin == kNone) begin = c.begin;
    } else if (begin != kNone) {
      out.push_back({begin, c.begin, base::unicode::to_lower(text.substr(begin, c.begin - begin))});
      begin = kNone;
    }
    at = c.end;
  }
  if (begin != kNone) out.push_back({begin, text.size(), base::unicode::to_lower(text.substr(begin))});
  return out;
}

std::optional<Finding> find(std::string_view text) {
  const auto w = words(text);
  const std::size_t n = w.size();
  std::optional<Finding> best;
  std::size_t best_span = 0;
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t k = 1; k <= kLongestPhrase; ++k) {
      std::size_t j = 1;
      while (a + k * (j + 1) <= n && same_phrase(w, a, a + k * j, k)) ++j;
      const bool qualifies = k == 1 ? j >= 4 : j >= 3;
      // Strictly longer only: ties keep the earlier start, and for one start the shorter phrase.
      if (qualifies && (!best || k * j > best_span)) {
        best = Finding{w[a + k - 1].end, w[a + k * j - 1].end, j};
        best_span = k * j;
      }
    }
  }
  return best;
}

std::string collapse(std::string_view text, const Finding& finding) {
  std::string out(text.substr(0, finding.first_end));
  out.append(text.substr(finding.last_end));
  return out;
}

}  // namespace local_stt::repetition

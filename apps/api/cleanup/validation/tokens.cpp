/*
 * Decodes the text to characters and consumes it from left to right, where each step applies the
 * first rule that fits and returns the next position. Words, numbers, links and symbols become
 * tagged tokens, while white space and gap punctuation are appended to the gap after the latest
 * token. A second pass over the finished list then joins spoken signs and decimals with their
 * numbers. The first pass keeps one gap more than tokens, and the second relies on that when it
 * looks ahead.
 */
#include "apps/api/cleanup/validation/tokens.h"

#include <algorithm>

#include "apps/api/cleanup/validation/internal/characters.h"
#include "base/unicode/unicode.h"

namespace cleanup::validation {
namespace {

using base::unicode::Char;
using base::unicode::is_white_space;
using internal::is_digit;
using internal::is_gap_punctuation;
using internal::is_letter;
using internal::is_numeric_char;
using internal::is_word_mark;

constexpr char32_t kEnDash = 0x2013;
constexpr char32_t kEmDash = 0x2014;
constexpr char32_t kMinusSign = 0x2212;

bool is_dash(char32_t c) { return c == U'-' || c == kEnDash || c == kEmDash; }

// `word` is compared with a word already lower-cased and with U+2019 replaced, so entries must be
// lower case with the plain apostrophe.
struct Contraction {
  std::string_view word;
  std::string_view expansion;
};
// Negative contractions are written out so that "don't" and "do not" are the same tokens.
constexpr std::array<Contraction, 18> kNegativeContractions = {{
    {"don't", "do not"},     {"can't", "can not"},       {"won't", "will not"},     {"isn't", "is not"},
    {"didn't", "did not"},   {"cannot", "can not"},      {"aren't", "are not"},     {"wasn't", "was not"},
    {"hasn't", "has not"},   {"hadn't", "had not"},      {"doesn't", "does not"},   {"weren't", "were not"},
    {"mustn't", "must not"}, {"haven't", "have not"},    {"wouldn't", "would not"}, {"couldn't", "could not"},
    {"nevermind", "never mind"}, {"shouldn't", "should not"},
}};

// Positions are indexes into chars_, not bytes; `bytes` maps them back to the text. The text is
// only viewed and must outlive the run.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text), chars_(base::unicode::decode(text)) {}

  // Moves out_ away at the end, so an instance serves for one run. The loop ends because every
  // rule consumes at least one character.
  Tokens run() {
    std::size_t i = 0;
    while (i < chars_.size()) i = step(i);
    return merge(std::move(out_));
  }

 private:
  // Reads as 0 past the end, which lets the rules look ahead without bounds checks of their own.
  char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i].code : 0; }
  std::string_view bytes(std::size_t from, std::size_t to) const {
    const std::size_t begin = chars_[from].begin;
    return text_.substr(begin, chars_[to - 1].end - begin);
  }
  // "." or "," directly followed by a digit.
  bool decimal_start(std::size_t i) const { return (at(i) == U'.' || at(i) == U',') && is_digit(at(i + 1)); }
  bool digit_or_decimal(std::size_t i) const { return is_digit(at(i)) || decimal_start(i); }

  // Applies the first rule that fits at `i` and returns the position after what it consumed.
  std::size_t step(std::size_t i) {
    const char32_t c = chars_[i].code;
    if (i == 0 || is_white_space(chars_[i - 1].code)) {
      if (auto end = link_end(i)) {
        out_.push("x:" + std::string(bytes(i, end)));
        return end;
      }
    }
    if (detached_minus(i)) {
      out_.push("s:-");
      return i + 1;
    }
    if (number_start(i)) return number(i);
    if (is_letter(c) || is_word_mark(c)) return word(i);
    if (is_white_space(c) || is_gap_punctuation(c)) {
      out_.gaps.back().append(bytes(i, i + 1));
      return i + 1;
    }
    out_.push("s:" + std::string(bytes(i, i + 1)));
    return i + 1;
  }

  // The end of the white-space-delimited run at `i` when it is a link or an address, else 0.
  std::size_t link_end(std::size_t i) const {
    std::size_t end = i;
    while (end < chars_.size() && !is_white_space(chars_[end].code)) ++end;
    if (end == i) return 0;
    const std::string_view run = bytes(i, end);
    const bool link = run.find("://") != std::string_view::npos || (run.size() >= 4 && run.starts_with("www.")) ||
                      run.find('@') != std::string_view::npos;
    return link ? end : 0;
  }

  // A minus standing apart from the number it signs ("- 5"): a symbol, so "-5" and "- 5" differ.
  bool detached_minus(std::size_t i) const {
    const char32_t c = chars_[i].code;
    if (!(is_dash(c) || c == kMinusSign) || i + 1 >= chars_.size() || digit_or_decimal(i + 1)) return false;
    std::size_t j = i + 1;
    while (j < chars_.size() && is_white_space(chars_[j].code)) ++j;
    return j < chars_.size() && digit_or_decimal(j);
  }

  // Accepts a digit, a "." or "," before a digit, or a sign before either, so "-.5" is one number.
  // The joining test covers dashes only: U+2212 signs the number whatever stands before it.
  bool number_start(std::size_t i) const {
    const char32_t c = chars_[i].code;
    if (digit_or_decimal(i)) return true;
    if (!(c == U'+' || is_dash(c) || c == kMinusSign) || !digit_or_decimal(i + 1)) return false;
    // "a-5" and "5-3": a dash after a word or number joins rather than signs.
    if (is_dash(c) && i > 0) {
      const char32_t before = chars_[i - 1].code;
      if (is_letter(before) || is_digit(before) || is_numeric_char(before)) return false;
    }
    return true;
  }

  // Relies on number_start having accepted the first character. A separator is taken only with a
  // digit after it: "10:30" is one token, while "5." ends at the 5 and leaves the period to the
  // gap. Digits and separators are kept as written, so "1,000" and "1000" are different tokens.
  std::size_t number(std::size_t i) {
    std::size_t end = i + 1;
    while (end < chars_.size()) {
      const char32_t c = chars_[end].code;
      const bool separator = c == U',' || c == U'-' || c == U'.' || c == U'/' || c == U':';
      if (is_digit(c) || (separator && is_digit(at(end + 1))))
        ++end;
      else
        break;
    }
    std::string token = "n:";
    for (std::size_t k = i; k < end; ++k) {
      const char32_t c = chars_[k].code;
      if (is_dash(c) || c == kMinusSign)
        token.push_back('-');
      else
        token.append(bytes(k, k + 1));
    }
    out_.push(std::move(token));
    return end;
  }

  // A word may hold digits after its first character, so "a5" is one token. An apostrophe belongs
  // to it only when a letter or word mark follows: "don't" stays whole, but the closing one in
  // "dogs'" is left out.
  std::size_t word(std::size_t i) {
    std::size_t end = i + 1;
    while (end < chars_.size()) {
      const char32_t c = chars_[end].code;
      const bool apostrophe = (c == U'\'' || c == 0x2019) && (is_letter(at(end + 1)) || is_word_mark(at(end + 1)));
      if (is_letter(c) || is_word_mark(c) || is_digit(c) || is_numeric_char(c) || apostrophe)
        ++end;
      else
        break;
    }
    std::string raw;
    for (std::size_t k = i; k < end; ++k) {
      if (chars_[k].code == 0x2019)
        raw.push_back('\'');
      else
        raw.append(bytes(k, k + 1));
    }
    const std::string lower = base::unicode::to_lower(raw);
    std::string_view words = lower;
    // Only an exact match of the whole word is written out. "can't" and "cannot" both become "can
    // not" and so compare equal.
    for (const auto& contraction : kNegativeContractions)
      if (lower == contraction.word) words = contraction.expansion;
    // The expansions are plain ASCII with single spaces; a lower-cased word holds no white space.
    while (!words.empty()) {
      const auto space = words.find(' ');
      out_.push("w:" + std::string(words.substr(0, space)));
      words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    }
    return end;
  }

  static bool blank_gap(const std::string& gap) { return base::unicode::blank(gap); }

  // Spoken signs ("minus 5") and decimal points ("3 point 14") become the numbers they say, once
  // over the token list, into a fresh list so long texts stay linear.
  static Tokens merge(Tokens in) {
    const auto& items = in.items;
    const auto& gaps = in.gaps;
    Tokens out;
    out.gaps.front() = gaps.front();
    std::size_t k = 0;
    while (k < items.size()) {
      std::string token = items[k];
      std::size_t next = k + 1;  // the input token after the (merged) token
      // The sign step comes first so that its result can take a decimal too: "minus 5 point 25"
      // becomes "n:-5", then "n:-5.25".
      if ((token == "w:plus" || token == "w:minus" || token == "w:פלוס" || token == "w:מינוס") &&
          next < items.size() && items[next].starts_with("n:") && blank_gap(gaps[next])) {
        const bool minus = token == "w:minus" || token == "w:מינוס";
        token = std::string("n:") + (minus ? "-" : "+") + items[next].substr(2);
        ++next;
      }
      // Tested once per token, so "1 point 2 point 3" gives "n:1.2", "w:point", "n:3". The part
      // after the point must be plain digits, which rules out a signed or already decimal number.
      if (token.starts_with("n:") && next + 1 < items.size() &&
          (items[next] == "w:point" || items[next] == "w:נקודה") && ascii_digits(items[next + 1]) &&
          blank_gap(gaps[next]) && blank_gap(gaps[next + 1])) {
        token += "." + items[next + 1].substr(2);
        next += 2;
      }
      out.items.push_back(std::move(token));
      out.gaps.push_back(gaps[next]);
      k = next;
    }
    return out;
  }

  // "n:" followed by ASCII digits only.
  static bool ascii_digits(const std::string& token) {
    return token.size() > 2 && token.starts_with("n:") &&
           std::all_of(token.begin() + 2, token.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  std::string_view text_;
  std::vector<Char> chars_;
  Tokens out_;
};

}  // namespace

// Opening the new gap here is what lets the tokenizer append to gaps.back() at any time, even
// before the first token or after the last.
void Tokens::push(std::string token) {
  items.push_back(std::move(token));
  gaps.emplace_back();
}

Tokens tokens(std::string_view text) { return Tokenizer(text).run(); }

}  // namespace cleanup::validation

#include "apps/api/vocabulary/processing.h"

#include <algorithm>
#include <cstdint>

#include "apps/api/vocabulary/internal/unicode.h"
#include "apps/api/vocabulary/validate.h"
#include "base/result.h"

namespace vocabulary::processing {

namespace u = vocabulary::unicode;

namespace {

constexpr int kSnippet = 0;
constexpr int kCorrection = 1;

// One character of the transcript with what matching asks of it, worked out once per transcript.
struct Char {
  std::uint32_t begin = 0;
  u::Lower lower;
  bool word = false;
  bool separator = false;  // white space, comma or hyphen-minus
};

// One step of a snippet phrase: a character compared by its lowercase mapping, or a run of white
// space standing for any run of separators.
struct Token {
  bool space = false;
  u::Lower lower;
};

struct Pattern {
  int kind = kSnippet;
  std::string_view spoken;
  std::string_view replacement;
  std::vector<Token> tokens;  // snippets only
};

std::vector<Token> tokens_of(std::string_view phrase) {
  std::vector<Token> tokens;
  for (std::size_t at = 0; at < phrase.size();) {
    const auto c = base::unicode::next(phrase, at);
    at = c.end;
    if (u::is_white_space(c.code)) {
      if (tokens.empty() || !tokens.back().space) tokens.push_back(Token{true, {}});
    } else {
      tokens.push_back(Token{false, u::lower(c.code)});
    }
  }
  // White space at the end of a phrase adds nothing to a match.
  while (!tokens.empty() && tokens.back().space) tokens.pop_back();
  return tokens;
}

std::vector<Pattern> patterns_of(const transcription::Vocabulary& v) {
  std::vector<Pattern> patterns;
  patterns.reserve(v.snippets.size() + v.corrections.size());
  for (const auto& s : v.snippets) patterns.push_back(Pattern{kSnippet, s.phrase, s.text, tokens_of(s.phrase)});
  for (const auto& c : v.corrections) patterns.push_back(Pattern{kCorrection, c.from, c.to, {}});
  std::ranges::stable_sort(patterns, [](const Pattern& a, const Pattern& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.spoken.size() > b.spoken.size();
  });
  return patterns;
}

class Matcher {
 public:
  explicit Matcher(std::string_view text) : text_(text), index_(text.size() + 1, kNotBoundary) {
    chars_.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
      const auto c = base::unicode::next(text, at);
      at = c.end;
      index_[c.begin] = static_cast<std::uint32_t>(chars_.size());
      chars_.push_back(Char{static_cast<std::uint32_t>(c.begin), u::lower(c.code), u::is_word_char(c.code),
                            c.code == U',' || c.code == U'-' || u::is_white_space(c.code)});
    }
    index_[text.size()] = static_cast<std::uint32_t>(chars_.size());
  }

  std::size_t size() const { return chars_.size(); }
  bool word(std::size_t i) const { return i < chars_.size() && chars_[i].word; }
  std::size_t byte(std::size_t i) const { return i < chars_.size() ? chars_[i].begin : text_.size(); }

  // The character index where `pattern` ends when it matches at `i` (followed by no word
  // character), else nothing. The caller has checked the character before `i`.
  std::optional<std::size_t> match(const Pattern& pattern, std::size_t i) {
    return pattern.kind == kCorrection ? match_exact(pattern.spoken, i) : match_phrase(pattern.tokens, i);
  }

 private:
  static constexpr std::uint32_t kNotBoundary = UINT32_MAX;

  std::optional<std::size_t> match_exact(std::string_view spoken, std::size_t i) const {
    const auto at = byte(i);
    if (!text_.substr(at).starts_with(spoken)) return std::nullopt;
    const auto end = index_[at + spoken.size()];
    if (end == kNotBoundary || word(end)) return std::nullopt;
    return end;
  }

  // Every way the phrase can be read from `i` is followed at once: a run of separators may stand
  // for a phrase's white space whole, in part or not at all, so "a - b" still matches "a-b". Of
  // the ends not followed by a word character, the longest wins.
  std::optional<std::size_t> match_phrase(const std::vector<Token>& tokens, std::size_t i) {
    if (tokens.empty()) return std::nullopt;
    const auto& first = tokens.front();
    if (!first.space && (i >= chars_.size() || chars_[i].lower != first.lower)) return std::nullopt;
    current_.assign(1, i);
    for (const auto& token : tokens) {
      next_.clear();
      if (token.space) {
        for (auto at : current_) {
          if (!next_.empty() && next_.back() >= at) continue;  // inside the run already added
          next_.push_back(at);
          while (at < chars_.size() && chars_[at].separator) next_.push_back(++at);
        }
      } else {
        for (auto at : current_)
          if (at < chars_.size() && chars_[at].lower == token.lower) next_.push_back(at + 1);
      }
      if (next_.empty()) return std::nullopt;
      std::swap(current_, next_);
    }
    for (auto end = current_.rbegin(); end != current_.rend(); ++end)
      if (!word(*end)) return *end;
    return std::nullopt;
  }

  std::string_view text_;
  std::vector<Char> chars_;
  std::vector<std::uint32_t> index_;  // character index by byte offset, for character starts
  std::vector<std::size_t> current_, next_;
};

// A segment of the scan, remembering whether a protected one is a snippet's expansion.
struct Found {
  TextSegment segment;
  bool snippet = false;
};

std::vector<Found> scan(std::string_view text, const std::vector<Pattern>& patterns) {
  Matcher m(text);
  std::vector<Found> found;
  std::size_t last = 0;
  std::size_t i = 0;
  while (i < m.size()) {
    const Pattern* hit = nullptr;
    std::size_t end = 0;
    if (i == 0 || !m.word(i - 1)) {
      for (const auto& pattern : patterns) {
        if (auto e = m.match(pattern, i)) {
          hit = &pattern;
          end = *e;
          break;
        }
      }
    }
    if (!hit) {
      ++i;
      continue;
    }
    if (last < i) found.push_back({Editable{std::string(text.substr(m.byte(last), m.byte(i) - m.byte(last)))}, false});
    found.push_back({Protected{std::string(hit->replacement)}, hit->kind == kSnippet});
    i = last = end;
  }
  if (last < m.size()) found.push_back({Editable{std::string(text.substr(m.byte(last)))}, false});
  return found;
}

// Expansions that follow each other with only punctuation and spaces between them form a run; the
// separators inside a run go through snippet_run.
std::vector<TextSegment> group_runs(std::vector<Found> found) {
  std::vector<TextSegment> out;
  std::vector<std::string> texts;
  std::vector<std::optional<std::string>> separators;
  // At most one separator waits for the next expansion. A flag beside a plain string rather than
  // an optional: GCC 12 misreads moves out of an optional string as uses of uninitialised memory.
  std::string pending;
  bool has_pending = false;
  auto take_pending = [&]() -> std::optional<std::string> {
    if (!has_pending) return std::nullopt;
    has_pending = false;
    return std::move(pending);
  };
  auto close = [&] {
    snippet_run(texts, separators, out);
    texts.clear();
    separators.clear();
    if (auto separator = take_pending()) out.push_back(Editable{std::move(*separator)});
  };
  for (auto& f : found) {
    auto& text = std::visit([](auto& s) -> std::string& { return s.text; }, f.segment);
    if (f.snippet) {
      auto separator = take_pending();
      if (!texts.empty()) separators.push_back(std::move(separator));
      texts.push_back(std::move(text));
    } else if (std::holds_alternative<Editable>(f.segment) && !texts.empty() && !has_pending &&
               text.find('\n') == std::string::npos && !u::has_alphanumeric(text)) {
      pending = std::move(text);
      has_pending = true;
    } else {
      close();
      out.push_back(std::move(f.segment));
    }
  }
  close();
  return out;
}

}  // namespace

const std::string& text_of(const TextSegment& segment) {
  return std::visit([](const auto& s) -> const std::string& { return s.text; }, segment);
}

void snippet_run(const std::vector<std::string>& texts, const std::vector<std::optional<std::string>>& separators,
                 std::vector<TextSegment>& out) {
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (k > 0 && k - 1 < separators.size() && separators[k - 1]) {
      const auto& separator = *separators[k - 1];
      // A dictated list of word expansions reads better joined with spaces than with the commas.
      if (u::trim(separator) == "," && u::only_letters_and_spaces(texts[k - 1]) &&
          u::only_letters_and_spaces(texts[k]))
        out.push_back(Editable{" "});
      else
        out.push_back(Editable{separator});
    }
    out.push_back(Protected{texts[k]});
  }
}

std::string ProcessedText::join(const std::vector<TextSegment>& segments, const std::vector<std::string>& strings) {
  bool any_protected = false;
  bool editable_words = false;
  for (const auto& s : segments) {
    if (std::holds_alternative<Protected>(s))
      any_protected = true;
    else if (u::has_alphanumeric(text_of(s)))
      editable_words = true;
  }
  const bool drop_ends = any_protected && !editable_words;
  std::string out;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const bool end = k == 0 || k + 1 == segments.size();
    if (drop_ends && end && std::holds_alternative<Editable>(segments[k])) continue;
    out += k < strings.size() ? strings[k] : text_of(segments[k]);
  }
  return out;
}

std::string ProcessedText::text() const {
  std::vector<std::string> own;
  own.reserve(segments.size());
  for (const auto& s : segments) own.push_back(text_of(s));
  return join(segments, own);
}

std::vector<std::string> ProcessedText::cleanup_inputs() const {
  std::vector<std::string> out;
  for (const auto& s : segments)
    if (std::holds_alternative<Editable>(s)) out.push_back(text_of(s));
  return out;
}

transcription::Result<std::string> ProcessedText::restore_cleaned(const std::vector<std::string>& cleaned) const {
  const auto editable = static_cast<std::size_t>(
      std::ranges::count_if(segments, [](const auto& s) { return std::holds_alternative<Editable>(s); }));
  if (cleaned.size() != editable)
    return std::unexpected(transcription::failure(
        transcription::ErrorCode::invalid_provider_response,
        "Cleanup did not return every editable span; keep the original processed text.", transcription::Retry::no));
  std::vector<std::string> strings;
  strings.reserve(segments.size());
  std::size_t next = 0;
  for (const auto& s : segments)
    strings.push_back(std::holds_alternative<Editable>(s) ? cleaned[next++] : text_of(s));
  return join(segments, strings);
}

transcription::Result<ProcessedText> process(std::string_view transcript, const transcription::Vocabulary& vocabulary) {
  TRY(validate(vocabulary));
  auto segments = group_runs(scan(transcript, patterns_of(vocabulary)));
  return ProcessedText{std::string(transcript), std::move(segments)};
}

}  // namespace vocabulary::processing

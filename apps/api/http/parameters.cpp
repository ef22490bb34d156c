/*
 * Parses header parameters such as `; charset="x"`. The helpers take text from the front of a
 * string view and advance it past what they used, so parse_parameters works as a loop over the
 * rest. Malformed input gives nullopt, not a partial list.
 */
#include "apps/api/http/parameters.h"

#include "apps/api/http/message.h"

namespace http {
namespace {

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// quoted-string = DQUOTE *( qdtext / quoted-pair ) DQUOTE, taken from the front of `s` (which
// starts at the opening quote). Nothing when the closing quote is missing.
std::optional<std::string> take_quoted(std::string_view& s) {
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      // s moves only once the closing quote is found; a failed call leaves it as it was.
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // A backslash as the last character has nothing to escape, so the string counts as unclosed.
      if (++i == s.size()) break;
      c = s[i];
    }
    out.push_back(c);
  }
  return std::nullopt;
}

}  // namespace

bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_token_char(s[n])) ++n;
  // May be empty, when s starts with another character; callers have to check.
  auto out = s.substr(0, n);
  s.remove_prefix(n);
  return out;
}

std::optional<std::vector<Parameter>> parse_parameters(std::string_view s) {
  std::vector<Parameter> out;
  for (;;) {
    skip_blanks(s);
    if (s.empty()) return out;
    if (s.front() != ';') return std::nullopt;
    s.remove_prefix(1);
    skip_blanks(s);
    // A trailing ";" is tolerated; an empty parameter between two is not.
    if (s.empty()) return out;
    Parameter p;
    p.name = std::string(take_token(s));
    if (p.name.empty() || s.empty() || s.front() != '=') return std::nullopt;
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '"') {
      auto value = take_quoted(s);
      if (!value) return std::nullopt;
      p.value = std::move(*value);
    } else {
      p.value = std::string(take_token(s));
      // An unquoted value must not be empty, but a quoted one may be. Text left behind a value, as
      // in `a=1 b`, is refused by the ";" test of the next round.
      if (p.value.empty()) return std::nullopt;
    }
    out.push_back(std::move(p));
  }
}

std::optional<std::string> find_parameter(const std::vector<Parameter>& parameters, std::string_view name) {
  std::optional<std::string> found;
  const std::string wanted = lower(name);
  for (const auto& p : parameters) {
    if (lower(p.name) != wanted) continue;
    // A name given twice is ambiguous and is answered like a missing one, even when both values
    // agree.
    if (found) return std::nullopt;
    found = p.value;
  }
  return found;
}

}  // namespace http

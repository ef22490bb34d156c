// The parameters that follow a header value such as a media type or a content disposition
// (RFC 9110 section 5.6.6):
//
//   parameters = *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ) OWS
//
// except that only the last parameter may be empty (a trailing ";"), as `content-type` checks
// have always read it.
// One reader for every header that carries them, so that `content-type` checks and the multipart
// reader agree on where a parameter starts and ends. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Parameter {
  std::string name;   // as written; compare without case
  std::string value;  // unquoted, backslash escapes resolved
};

// True for the characters of an RFC 9110 token.
bool is_token_char(char c);
// Takes the longest run of token characters from the front of `s`.
std::string_view take_token(std::string_view& s);

// The parameters of `s`, which starts just after the value they belong to; nothing when `s` does
// not follow the grammar above (a name without "=", an unterminated quote, text between them).
std::optional<std::vector<Parameter>> parse_parameters(std::string_view s);

// The value of the parameter named `name` (without case). Nothing when it is absent, and nothing
// when it is given twice: a repeated parameter is ambiguous, so neither value is taken.
std::optional<std::string> find_parameter(const std::vector<Parameter>& parameters, std::string_view name);

}  // namespace http

#include "apps/api/http/json_body.h"

#include "apps/api/http/answer.h"

namespace http {
namespace {

bool token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view take_token(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && token_char(s[n])) ++n;
  auto out = s.substr(0, n);
  s.remove_prefix(n);
  return out;
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// Parameters: *( OWS ";" OWS name "=" ( token / quoted-string ) ) OWS
bool valid_parameters(std::string_view s) {
  for (;;) {
    skip_blanks(s);
    if (s.empty()) return true;
    if (s.front() != ';') return false;
    s.remove_prefix(1);
    skip_blanks(s);
    if (s.empty()) return true;
    if (take_token(s).empty() || s.empty() || s.front() != '=') return false;
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '"') {
      s.remove_prefix(1);
      std::size_t i = 0;
      for (; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      if (i >= s.size()) return false;
      s.remove_prefix(i + 1);
    } else if (take_token(s).empty()) {
      return false;
    }
  }
}

}  // namespace

bool is_json_content_type(std::string_view s) {
  std::string type = lower(take_token(s));
  if (type.empty() || s.empty() || s.front() != '/') return false;
  s.remove_prefix(1);
  std::string subtype = lower(take_token(s));
  if (subtype.empty() || !valid_parameters(s)) return false;
  if (type != "application") return false;
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

std::expected<std::string, Rejection> json_body_text(Request& request) {
  if (!request.headers.has("content-type") || !is_json_content_type(request.headers.get("content-type")))
    return std::unexpected(Rejection{Rejection::Kind::missing_content_type, {}});
  auto bytes = collect(*request.body);
  if (!bytes) {
    auto kind = bytes.error().kind == BodyError::Kind::length_limit ? Rejection::Kind::body_over_limit
                                                                     : Rejection::Kind::body_read_failed;
    return std::unexpected(Rejection{kind, bytes.error().message});
  }
  return std::move(*bytes);
}

Rejection rejection_of(const base::json::Error& error) {
  auto kind = error.kind == base::json::Error::Kind::syntax ? Rejection::Kind::syntax : Rejection::Kind::data;
  return Rejection{kind, error.with_path()};
}

Response rejection_answer(const Rejection& rejection) {
  switch (rejection.kind) {
    case Rejection::Kind::missing_content_type:
      return plain_text(415, "Expected request with `Content-Type: application/json`");
    case Rejection::Kind::body_over_limit:
      return plain_text(413, "Failed to buffer the request body: length limit exceeded");
    case Rejection::Kind::body_read_failed:
      return plain_text(400, "Failed to buffer the request body: " + rejection.detail);
    case Rejection::Kind::syntax:
      return plain_text(400, "Failed to parse the request body as JSON: " + rejection.detail);
    case Rejection::Kind::data:
      return plain_text(422, "Failed to deserialize the JSON body into the target type: " + rejection.detail);
  }
  return plain_text(400, rejection.detail);
}

}  // namespace http

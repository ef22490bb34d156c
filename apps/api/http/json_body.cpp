/*
 * Turns a request into JSON text or a Rejection, and a Rejection into its plain-text answer. The
 * content type is checked before the body is pulled, so a request refused for its type leaves its
 * body unread.
 */
#include "apps/api/http/json_body.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/parameters.h"

namespace http {

bool is_json_content_type(std::string_view s) {
  std::string type = lower(take_token(s));
  // take_token moves s past what it returns, so s now has to start at the slash.
  if (type.empty() || s.empty() || s.front() != '/') return false;
  s.remove_prefix(1);
  std::string subtype = lower(take_token(s));
  if (subtype.empty() || !parse_parameters(s)) return false;
  if (type != "application") return false;
  // "+" is a token character, so a suffix stays within the subtype. The size test refuses a bare
  // "+json", which has nothing before the suffix.
  return subtype == "json" || (subtype.size() > 5 && subtype.ends_with("+json"));
}

std::expected<std::string, Rejection> json_body_text(Request& request) {
  if (!request.headers.has("content-type") || !is_json_content_type(request.headers.get("content-type")))
    return std::unexpected(Rejection{Rejection::Kind::missing_content_type, {}});
  auto bytes = collect(*request.body);
  if (!bytes) {
    // Read errors and timeouts share one kind; their message tells them apart.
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
  // Reached only by a kind outside the enumerators; the cases above all return.
  return plain_text(400, rejection.detail);
}

}  // namespace http

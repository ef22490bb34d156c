/*
 * Fills Response objects: text answers carry their bytes in body, while streamed ones hold a
 * source that is pulled later.
 */
#include "apps/api/http/answer.h"

namespace http {

Response plain_text(int status, std::string text) {
  Response r{status, {}, std::move(text)};
  r.headers.set("content-type", std::string(kPlainText));
  return r;
}

Response json_answer(int status, std::string json) {
  Response r{status, {}, std::move(json)};
  r.headers.set("content-type", std::string(kJson));
  return r;
}

Response error_envelope_answer(int status, const transcription::ApiError& error) {
  return json_answer(status, transcription::error_envelope_text(error));
}

Response stream_answer(int status, std::string content_type, std::unique_ptr<Body> body,
                       std::optional<std::uint64_t> length) {
  Response r{status, {}, {}};
  r.headers.set("content-type", std::move(content_type));
  // Tests presence, not value: a length of 0 still sets content-length to "0" and wraps the body,
  // so a source that then yields bytes gives an error.
  if (length) {
    r.headers.set("content-length", std::to_string(*length));
    body = exact_body(std::move(body), *length);
  }
  r.stream = std::move(body);
  return r;
}

}  // namespace http

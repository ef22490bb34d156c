// Building answers: plain text, JSON, and the version-one envelope and error envelope, written
// straight into one buffer, and streamed answers pulled in chunks. Building cannot fail: the JSON
// writers take every value they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "apps/api/http/message.h"
#include "apps/api/transcription/envelope.h"

namespace http {

inline constexpr std::string_view kJson = "application/json";
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

Response plain_text(int status, std::string text);
Response json_answer(int status, std::string json);

// Status 200 (the route may set another afterwards) with {"api_version":"1","data":...}.
template <class T>
Response envelope_answer(const T& data) {
  return json_answer(200, transcription::envelope_text(data));
}

// {"api_version":"1","error":...} with the status the caller chooses.
Response error_envelope_answer(int status, const transcription::ApiError& error);

// An answer whose body is pulled from `body` as the reader asks, never held whole. With `length`
// known up front, content-length announces it, and a body that carries any other number of bytes
// gives the reader a read error (in place of the end, or of the frame that would run past it);
// without it the body runs to its own end.
Response stream_answer(int status, std::string content_type, std::unique_ptr<Body> body,
                       std::optional<std::uint64_t> length);

}  // namespace http

// Building answers: plain text, JSON, and the version-one envelope and error envelope, written
// straight into one buffer. Writing cannot fail: the JSON writers take every value they are given.
#pragma once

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

}  // namespace http

/*
 * Builds error answers: code and envelope give status and body, and the retry delay, if there is
 * one, is added as a header.
 */
#include "apps/api/http/error_response.h"
#include "apps/api/transcription/error.h"

#include "apps/api/http/answer.h"

namespace http {

Response response_error(const transcription::ApiError& error) {
  auto answer = http::error_envelope_answer(transcription::http_status(error.code), error);
  if (auto seconds = transcription::retry_after_seconds(error)) answer.headers.set("retry-after", std::to_string(*seconds));
  return answer;
}

Response invalid(std::string message) {
  // Retry::no keeps retry-after out of this answer.
  return response_error(transcription::failure(transcription::ErrorCode::invalid_request, std::move(message), transcription::Retry::no));
}

}  // namespace http

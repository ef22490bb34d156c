// Turning a failure into the service's answer: the status of the error's code, the error envelope
// as body and, for a retryable error only, `retry-after` in whole seconds. Cannot fail; any thread.
#pragma once

#include <string>

#include "apps/api/http/message.h"
#include "apps/api/transcription/error.h"

namespace http {

Response response_error(const transcription::ApiError& error);

// The answer of a non-retryable "invalid_request" error holding `message` (status 400).
Response invalid(std::string message);

}  // namespace http

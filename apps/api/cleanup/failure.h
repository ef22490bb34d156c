// The common constructor of the service's error records.
#pragma once

#include <string>

#include "apps/api/transcription/error.h"

namespace cleanup {

// An error with the given code, message and retryable flag, and no wait. Cannot fail.
transcription::ApiError failure(transcription::ErrorCode code, std::string message, bool retryable);

}  // namespace cleanup

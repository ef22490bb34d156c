// The two refusals that capacity checks across the service share.
#pragma once

#include <string>

#include "apps/api/transcription/error.h"

namespace limits {

// Every capacity refusal: "rate_limited", retryable, no wait.
transcription::ApiError busy(std::string message);

// An upload body that stopped making progress: "provider_timeout", retryable, no wait.
transcription::ApiError idle();

}  // namespace limits

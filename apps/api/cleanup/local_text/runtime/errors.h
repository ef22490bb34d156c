// The one error the local text runtime and its store give when the local worker cannot serve.
#pragma once

#include <string>

#include "apps/api/transcription/error.h"

namespace cleanup::local_text::runtime {

// `provider_unavailable`, retryable, with `message`. Cannot fail; any thread.
transcription::ApiError unavailable(std::string message);

}  // namespace cleanup::local_text::runtime

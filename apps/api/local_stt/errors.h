// The refusals of the local provider outside the worker requests' own statuses, with the sentences
// the user sees. Every one leaves `retry_after_ms` absent. Pure; any thread.
#pragma once

#include <string>

#include "apps/api/transcription/error.h"
#include "base/http/error.h"

namespace local_stt {

// The worker could not be reached: provider_unavailable, retryable.
transcription::ApiError unavailable();
// audio_not_saved, not retryable: "Saved audio is missing or unreadable."
transcription::ApiError audio_missing();
// A failed transfer: provider_timeout for a time-out, otherwise the unreachable error.
transcription::ApiError network_error(const base::http::Error& error);
// The time-out of a whole transcription: provider_timeout, retryable.
transcription::ApiError timed_out();
// unsupported_capability, not retryable.
transcription::ApiError audio_too_large();
// invalid_provider_response, retryable.
transcription::ApiError invalid_response();
// A refused self-hosted configuration: provider_unavailable, not retryable.
transcription::ApiError configuration_refused();
transcription::ApiError error(transcription::ErrorCode code, std::string message, bool retryable);

}  // namespace local_stt

// The refusals the managed runtime answers with. Every one leaves `retry_after_ms` absent. Pure;
// any thread.
#pragma once

#include <string>

#include "apps/api/transcription/error.h"

namespace local_stt::managed {

// Any storage-level failure, its cause dropped from the answer (log it where it is known):
// `storage_failed`, retryable.
transcription::ApiError storage();
// `invalid_request`, not retryable, with `message`.
transcription::ApiError invalid(std::string message);
// An id outside the runtime's catalogue.
transcription::ApiError unknown_model();

}  // namespace local_stt::managed

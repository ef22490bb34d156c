// The error of the mode snapshot store. The snapshot operations themselves are the mode service's
// (`bind_capture`, `captured_mode`, `complete_context_capture`, `remove_capture`); the context
// policy filter they apply is `processing::permitted_context`. Pure; any thread.
#pragma once

#include "apps/api/transcription/error.h"

namespace cleanup::modes::captured {

// "storage_failed", retryable: "Mode snapshot storage is unavailable. Saved audio and transcripts
// are retained." The cause is dropped.
transcription::ApiError storage();

}  // namespace cleanup::modes::captured

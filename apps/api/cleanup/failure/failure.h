// The one maker of plain errors in text processing: a code, a complete sentence for the user that
// says what remains available, and whether the same request may succeed later. It never sets a
// wait; errors that carry one come from other subsystems and are passed on unchanged.
#pragma once

#include <string>

#include "apps/api/transcription/error.h"

namespace cleanup {

// The message is copied into the error. Cannot fail; any thread.
transcription::ApiError failure(transcription::ErrorCode code, std::string message, transcription::Retry retry);

}  // namespace cleanup

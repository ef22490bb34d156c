// What a finished attempt keeps of the user's context. The request digest fingerprints a request
// (with its context) so that a later start with the same operation id can be compared after the
// stored context has been erased; a succeeded attempt keeps the digest and drops the context.
// Pure; any thread.
#pragma once

#include <string>

#include "apps/api/cleanup/modes/attempt.h"
#include "apps/api/transcription/error.h"

namespace cleanup::modes::retention {

// SHA-256, 64 lower-case hex digits, over the request's compact JSON exactly as files hold it (the
// context written out in full, also when the source left it out).
transcription::Result<std::string> digest(const ProcessRequest& request);

// A succeeded attempt gets its digest (unless it has one) and then an empty context; any other
// attempt is left alone. On failure the attempt is unchanged.
transcription::Result<void> erase_success_context(ProcessingAttempt& attempt);

}  // namespace cleanup::modes::retention

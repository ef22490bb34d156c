// Whether one mode profile may be stored or run: its identifier, lengths, the instructions a Super
// or Command mode needs, its model choices, its two waits and its saved prompt versions. The
// readers check only shape; this checks values. Pure apart from the model checks, which ask the
// text-model catalogue. Any thread.
#pragma once

#include "apps/api/cleanup/modes/records.h"
#include "apps/api/cleanup/provider.h"
#include "apps/api/transcription/error.h"

namespace cleanup::modes {

// The error of the first check that fails, in a fixed order; "invalid_request" with the check's
// sentence, or the catalogue's own error for a refused model.
transcription::Result<void> validate_profile(const ModeProfile& profile, const provider::Catalog& models);

}  // namespace cleanup::modes

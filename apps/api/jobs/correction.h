// Where a finished transcript meets the personal dictionary before the job stores it. Until
// dictionary processing lands this hands the provider's text back unchanged.
#pragma once

#include <string>

#include "apps/api/transcription/vocabulary.h"

namespace jobs {

std::string corrected_transcript(std::string raw_text, const transcription::Vocabulary& vocabulary);

}  // namespace jobs

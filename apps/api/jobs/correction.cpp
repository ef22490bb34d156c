/*
 * Passes the text through; the vocabulary parameter is unnamed because nothing reads it.
 */
#include "apps/api/jobs/correction.h"

namespace jobs {

std::string corrected_transcript(std::string raw_text, const transcription::Vocabulary&) { return raw_text; }

}  // namespace jobs

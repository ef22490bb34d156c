/*
 * Builds the error body by handing versioned_text the fixed opening text and the error, which it
 * completes with the closing brace.
 */
#include "apps/api/transcription/envelope.h"

namespace transcription {

std::string error_envelope_text(const ApiError& error) {
  return versioned_text(R"({"api_version":"1","error":)", error);
}

}  // namespace transcription

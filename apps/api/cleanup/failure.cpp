/*
 * Builds the error record by value from its arguments, leaving the wait empty.
 */
#include "apps/api/cleanup/failure.h"

namespace cleanup {

transcription::ApiError failure(transcription::ErrorCode code, std::string message, bool retryable) {
  return transcription::ApiError{code, std::move(message), retryable, std::nullopt};
}

}  // namespace cleanup

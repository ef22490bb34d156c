/*
 * Builds the retryable error shared by the steps that prepare, start and watch the local worker.
 */
#include "apps/api/cleanup/local_text/runtime/errors.h"

#include "apps/api/cleanup/failure/failure.h"

namespace cleanup::local_text::runtime {

transcription::ApiError unavailable(std::string message) {
  return cleanup::failure(transcription::ErrorCode::provider_unavailable, std::move(message),
                          transcription::Retry::yes);
}

}  // namespace cleanup::local_text::runtime

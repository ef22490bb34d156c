/*
 * Builds the refusal for a text model that cannot be used, marked as not worth retrying unchanged.
 */
#include "apps/api/cleanup/provider.h"

#include "apps/api/cleanup/failure.h"

namespace cleanup::provider {

transcription::ApiError unsupported_model() {
  return cleanup::failure(transcription::ErrorCode::unsupported_capability, "Choose a supported text-processing model.",
                 transcription::Retry::no);
}

}  // namespace cleanup::provider

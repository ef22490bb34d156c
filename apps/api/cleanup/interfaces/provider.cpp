/*
 * Supplies the fixed refusal for a model that cannot be given to a mode, built through the shared
 * error maker.
 */
#include "apps/api/cleanup/interfaces/provider.h"

#include "apps/api/cleanup/failure/failure.h"

namespace cleanup::provider {

transcription::ApiError unsupported_model() {
  return cleanup::failure(transcription::ErrorCode::unsupported_capability, "Choose a supported text-processing model.",
                 transcription::Retry::no);
}

}  // namespace cleanup::provider

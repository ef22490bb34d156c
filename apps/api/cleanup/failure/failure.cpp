#include "apps/api/cleanup/failure/failure.h"

namespace cleanup {

transcription::ApiError failure(transcription::ErrorCode code, std::string message, transcription::Retry retry) {
  // Built on the service's own maker so that the two can never disagree on the record's form.
  return transcription::failure(code, std::move(message), retry);
}

}  // namespace cleanup

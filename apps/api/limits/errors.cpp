#include "apps/api/limits/errors.h"

#include "apps/api/cleanup/failure.h"

namespace limits {

transcription::ApiError busy(std::string message) {
  return cleanup::failure(transcription::ErrorCode::rate_limited, std::move(message), true);
}

transcription::ApiError idle() {
  return cleanup::failure(transcription::ErrorCode::provider_timeout,
                          "Upload stopped making progress; retry from retained client audio.", true);
}

}  // namespace limits

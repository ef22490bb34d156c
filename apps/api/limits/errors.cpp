/*
 * Builds both refusals through transcription::failure with Retry::yes; busy carries the caller's
 * message, while idle has one fixed text and a different error code.
 */
#include "apps/api/limits/errors.h"
#include "apps/api/transcription/error.h"


namespace limits {

transcription::ApiError busy(std::string message) {
  return transcription::failure(transcription::ErrorCode::rate_limited, std::move(message), transcription::Retry::yes);
}

transcription::ApiError idle() {
  return transcription::failure(transcription::ErrorCode::provider_timeout,
                          "Upload stopped making progress; retry from retained client audio.", transcription::Retry::yes);
}

}  // namespace limits

/*
 * Builds the runtime's refusals through `transcription::failure`, fixing code and retry flag here
 * so that callers supply at most a sentence, and an unknown model is just one more invalid
 * request.
 */
#include "apps/api/local_stt/managed/errors.h"

namespace local_stt::managed {

using transcription::ErrorCode;
using transcription::Retry;

transcription::ApiError storage() {
  return transcription::failure(ErrorCode::storage_failed,
                                "Model storage is unavailable; check free space and directory permissions.", Retry::yes);
}

transcription::ApiError invalid(std::string message) {
  return transcription::failure(ErrorCode::invalid_request, std::move(message), Retry::no);
}

transcription::ApiError unknown_model() { return invalid("Unknown local model."); }

}  // namespace local_stt::managed

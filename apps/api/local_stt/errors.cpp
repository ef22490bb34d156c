/*
 * Builds the local provider's errors, each pairing a code and a user-facing sentence with whether
 * a retry is worthwhile. They all go through error(), which turns the plain flag into the Retry
 * value, and network_error sorts transfer failures into the two that fit.
 */
#include "apps/api/local_stt/errors.h"

namespace local_stt {

using transcription::ErrorCode;

transcription::ApiError error(ErrorCode code, std::string message, bool retryable) {
  return transcription::failure(code, std::move(message), retryable ? transcription::Retry::yes : transcription::Retry::no);
}

transcription::ApiError unavailable() {
  return error(ErrorCode::provider_unavailable,
               "The local speech worker could not be reached. Restart the local model in Settings → Transcription, "
               "then retry the saved audio.",
               true);
}

transcription::ApiError audio_missing() {
  return error(ErrorCode::audio_not_saved, "Saved audio is missing or unreadable.", false);
}

transcription::ApiError timed_out() {
  return error(ErrorCode::provider_timeout, "Local transcription timed out; saved audio is retained for retry.", true);
}

// Only the timeout kind becomes the time-out error; every other kind, a cancelled transfer
// included, is reported as an unreachable worker.
transcription::ApiError network_error(const base::http::Error& failure) {
  return failure.kind == base::http::ErrorKind::timeout ? timed_out() : unavailable();
}

// Not retryable, because the same audio against the same limit fails again.
transcription::ApiError audio_too_large() {
  return error(ErrorCode::unsupported_capability,
               "Audio exceeds the configured local byte limit; retained audio can be segmented or retried with a "
               "larger limit.",
               false);
}

transcription::ApiError invalid_response() {
  return error(ErrorCode::invalid_provider_response,
               "Local runtime returned malformed or oversized output; saved audio is retained.", true);
}

// One sentence names all the requirements, so the caller need not say which one failed.
transcription::ApiError configuration_refused() {
  return error(ErrorCode::provider_unavailable,
               "Local configuration requires an HTTP /inference URL, an allowlisted model, absolute model/runtime "
               "paths and positive limits (audio at most 1 GiB).",
               false);
}

}  // namespace local_stt

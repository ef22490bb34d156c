// Shared pieces of the job tests: request and result builders.
#pragma once

#include <string>

#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"

namespace jobs::testing {

// Builds job values with fixed defaults, so that a test names only what it varies. A request draws
// a new random idempotency key on each call, so two requests for one recording are not duplicates
// unless the test copies the key.
inline transcription::TranscriptionRequest request_for(const base::Uuid& recording,
                                                       transcription::ProviderId provider = transcription::ProviderId::openai) {
  transcription::TranscriptionRequest r;
  r.recording_id = recording;
  r.idempotency_key = base::Uuid::v4();
  r.options.selection = {provider, "whisper-1"};
  r.options.output_language = transcription::output_language::Preserve{};
  r.options.cleanup = transcription::cleanup_policy::Off{};
  return r;
}

inline transcription::Transcript transcript(std::string text) {
  transcription::Transcript t;
  t.raw_text = std::move(text);
  t.selection = {transcription::ProviderId::openai, "whisper-1"};
  t.output_language = transcription::output_language::Preserve{};
  return t;
}

// The transcript inside names openai and whisper-1 whatever provider the request had, so a test
// about another provider must set the selection itself.
inline transcription::JobStatus succeeded(std::string text) {
  return transcription::job_status::Succeeded{{transcript(std::move(text)), transcription::cleanup_result::Off{}}};
}

inline transcription::ApiError provider_error(bool retryable = true) {
  return {transcription::ErrorCode::provider_failed, "Provider failed.", retryable, std::nullopt};
}

}  // namespace jobs::testing

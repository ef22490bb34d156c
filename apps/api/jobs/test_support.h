// Shared pieces of the job tests: a private temporary data folder and request builders.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"

namespace jobs::testing {

// A fresh folder under the system's temporary folder, removed with everything inside at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pz-jobs-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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

inline transcription::JobStatus succeeded(std::string text) {
  return transcription::job_status::Succeeded{{transcript(std::move(text)), transcription::cleanup_result::Off{}}};
}

inline transcription::ApiError provider_error(bool retryable = true) {
  return {transcription::ErrorCode::provider_failed, "Provider failed.", retryable, std::nullopt};
}

}  // namespace jobs::testing

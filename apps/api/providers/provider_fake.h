// A transcription provider for tests and benchmarks. `transcribe` answers from a script, one step
// per call: an error, or a hang until the call is told to stop; once the script is empty it answers
// at once with the transcript "words of <recording id>". It retries automatically what a cloud
// provider retries (rate limits, timeouts, failures marked retryable) and has no preview.
// Thread-safe, like every provider; set `on_call` before the provider is shared.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <vector>

#include "apps/api/providers/provider.h"

namespace providers {

class ProviderFake final : public TranscriptionProvider {
 public:
  struct Step {
    std::optional<transcription::ApiError> error;  // none: a transcript
    bool hang = false;                             // wait for the stop request
    bool throws = false;                           // throw instead of answering
  };

  explicit ProviderFake(transcription::ProviderId id = transcription::ProviderId::openai) : id_(id) {}

  void script(std::vector<Step> steps) {
    std::lock_guard g(mutex_);
    steps_.assign(steps.begin(), steps.end());
  }
  int calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }
  std::function<void()> on_call;  // called as each transcription starts

  ProviderInfo info() const override { return {transcription::ExecutionLocation::cloud, true, true, id_}; }
  bool automatic_retry(const transcription::ApiError& e) const override {
    return e.retryable && (e.code == transcription::ErrorCode::rate_limited ||
                           e.code == transcription::ErrorCode::provider_timeout ||
                           e.code == transcription::ErrorCode::provider_failed);
  }
  bool automatic_retry_ready() const override { return true; }
  void clear_preview() override {}
  Result<PreviewResult> preview(const SavedAudio&, const transcription::TranscriptionOptions&,
                                std::stop_token) override {
    return std::unexpected(transcription::ApiError{transcription::ErrorCode::not_implemented, "no", false, {}});
  }
  Result<transcription::Transcript> transcribe(const SavedAudio& audio, const transcription::TranscriptionOptions&,
                                               std::stop_token stop) override {
    Step step;
    {
      std::lock_guard g(mutex_);
      ++calls_;
      if (!steps_.empty()) {
        step = steps_.front();
        steps_.pop_front();
      }
    }
    if (on_call) on_call();
    if (step.throws) throw std::runtime_error("provider bug");
    if (step.hang) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      return std::unexpected(transcription::ApiError{transcription::ErrorCode::provider_failed, "stopped", true, {}});
    }
    if (step.error) return std::unexpected(*step.error);
    transcription::Transcript t;
    t.raw_text = "words of " + audio.metadata.id.to_string();
    t.selection = {transcription::ProviderId::openai, "whisper-1"};
    t.output_language = transcription::output_language::Preserve{};
    return t;
  }

 private:
  transcription::ProviderId id_;
  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  int calls_ = 0;
};

}  // namespace providers

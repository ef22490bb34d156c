// A pipeline over a temporary data folder with a scripted provider and a fake clock, for the
// worker, recovery and route tests and the benchmark.
#pragma once

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "apps/api/http/router.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/jobs/test_support.h"
#include "base/clock_fake.h"

namespace jobs::testing {

// Answers `transcribe` from a script, one entry per call; an empty script answers "ok". An entry
// may instead block until the call is told to stop.
class ScriptedProvider final : public providers::TranscriptionProvider {
 public:
  struct Step {
    std::optional<transcription::ApiError> error;  // none: a transcript
    bool hang = false;                             // wait for the stop request
    bool throws = false;                           // throw instead of answering
  };

  explicit ScriptedProvider(transcription::ProviderId id = transcription::ProviderId::openai) : id_(id) {}

  void script(std::vector<Step> steps) {
    std::lock_guard g(mutex_);
    steps_.assign(steps.begin(), steps.end());
  }
  int calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }
  std::function<void()> on_call;  // called as each transcription starts

  providers::ProviderInfo info() const override { return {transcription::ExecutionLocation::cloud, true, true, id_}; }
  bool automatic_retry(const transcription::ApiError& e) const override {
    return e.retryable && (e.code == transcription::ErrorCode::rate_limited ||
                           e.code == transcription::ErrorCode::provider_timeout ||
                           e.code == transcription::ErrorCode::provider_failed);
  }
  bool automatic_retry_ready() const override { return true; }
  void clear_preview() override {}
  providers::Result<providers::PreviewResult> preview(const providers::SavedAudio&,
                                                      const transcription::TranscriptionOptions&,
                                                      std::stop_token) override {
    return std::unexpected(transcription::ApiError{transcription::ErrorCode::not_implemented, "no", false, {}});
  }
  providers::Result<transcription::Transcript> transcribe(const providers::SavedAudio& audio,
                                                          const transcription::TranscriptionOptions&,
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
    return transcript("words of " + audio.metadata.id.to_string());
  }

 private:
  transcription::ProviderId id_;
  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  int calls_ = 0;
};

// Saves a recording of `bytes` bytes of audio through the recording store's native import.
inline base::Uuid save_recording(recordings::disk::FileRecordingStore& store, const std::filesystem::path& scratch,
                                 std::size_t bytes = 3200) {
  transcription::RecordingMetadata m;
  m.id = base::Uuid::v4();
  m.created_at_ms = 1'700'000'000'000;
  m.mime_type = "audio/wav";
  m.byte_length = bytes;
  m.duration_ms = 100;
  auto source = scratch / (m.id.to_string() + ".wav");
  std::ofstream(source, std::ios::binary) << std::string(bytes, '\0');
  auto saved = store.import_native(m, source, std::nullopt);
  if (!saved) throw std::runtime_error("recording import failed: " + saved.error().message);
  return m.id;
}

// Reads the job through GET /api/v1/jobs/{id} (`read`) after every change the store announces
// until it is finished; the finished job's JSON.
inline base::json::Value poll_until_finished(const std::function<http::Response()>& read,
                                             base::sync::Broadcast<transcription::Job>::Receiver& receiver) {
  for (int i = 0; i < 100; ++i) {
    auto answer = read();
    EXPECT_EQ(answer.status, 200);
    auto job = base::json::Value::parse(answer.body)["data"];
    auto state = job["status"]["state"].get<std::string>();
    if (state == "succeeded" || state == "failed") return job;
    receiver.recv_until(*base::system_clock(), std::chrono::steady_clock::now() + std::chrono::seconds(2), {});
  }
  ADD_FAILURE() << "job never finished";
  return {};
}

}  // namespace jobs::testing

// A scripted text-model client for tests of mode runs: answers come from `handler` when one is set
// (it may block on the test's events and sees the caller's stop token), else from the queue of
// `answers` in order; with neither, a request fails as "provider_failed". Every request, warm-up
// and cool-down question is recorded. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/interfaces/processor.h"

namespace cleanup {

class ProcessorFake final : public Processor {
 public:
  struct Call {
    transcription::ModelSelection selection;
    std::string system;
    std::string input;
    bool fast = false;
  };
  using Handler = std::function<transcription::Result<std::string>(const Call&, std::stop_token)>;

  void set_handler(Handler handler) {
    std::lock_guard g(mutex_);
    handler_ = std::move(handler);
  }
  void push_answer(transcription::Result<std::string> answer) {
    std::lock_guard g(mutex_);
    answers_.push_back(std::move(answer));
  }
  // Selections that `cooling_down` reports as cooling down.
  void set_cooling(std::vector<transcription::ModelSelection> cooling) {
    std::lock_guard g(mutex_);
    cooling_ = std::move(cooling);
  }

  std::vector<Call> calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }
  std::vector<transcription::ModelSelection> warmed() const {
    std::lock_guard g(mutex_);
    return warmed_;
  }

  transcription::Result<std::string> generate(const transcription::ModelSelection& selection, std::string_view system,
                                              std::string_view input, std::stop_token stop = {}) override {
    return generate_mode(selection, system, input, false, stop);
  }
  transcription::Result<std::string> generate_mode(const transcription::ModelSelection& selection,
                                                   std::string_view system, std::string_view input, bool fast,
                                                   std::stop_token stop = {}) override {
    Call call{selection, std::string(system), std::string(input), fast};
    Handler handler;
    std::optional<transcription::Result<std::string>> scripted;
    {
      std::lock_guard g(mutex_);
      calls_.push_back(call);
      handler = handler_;
      if (!handler && !answers_.empty()) {
        scripted = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    if (handler) return handler(call, stop);  // outside the lock: it may block
    if (scripted) return std::move(*scripted);
    return std::unexpected(
        cleanup::failure(transcription::ErrorCode::provider_failed, "No scripted answer.", transcription::Retry::yes));
  }
  void warm(const transcription::ModelSelection& selection) override {
    std::lock_guard g(mutex_);
    warmed_.push_back(selection);
  }
  bool cooling_down(const transcription::ModelSelection& selection) override {
    std::lock_guard g(mutex_);
    for (const auto& s : cooling_)
      if (s == selection) return true;
    return false;
  }
  std::shared_ptr<ResponseTimes> response_times() override { return times_; }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::deque<transcription::Result<std::string>> answers_;
  std::vector<transcription::ModelSelection> cooling_;
  std::vector<Call> calls_;
  std::vector<transcription::ModelSelection> warmed_;
  // A table of its own, so tests never share samples through the process-wide one.
  const std::shared_ptr<ResponseTimes> times_ = std::make_shared<ResponseTimes>();
};

}  // namespace cleanup

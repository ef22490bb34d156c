// A scripted span formatter for tests of job cleanup: `handler` when set (it may block and sees the
// caller's stop token), else the queued answers in order, else "provider_failed". Records every
// request. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/interfaces/text_provider.h"

namespace cleanup {

class TextProviderFake final : public TextProvider {
 public:
  struct Call {
    transcription::ModelSelection selection;
    std::vector<std::string> spans;
  };
  using Answer = transcription::Result<std::vector<std::string>>;
  using Handler = std::function<Answer(const Call&, std::stop_token)>;

  void set_handler(Handler handler) {
    std::lock_guard g(mutex_);
    handler_ = std::move(handler);
  }
  void push_answer(Answer answer) {
    std::lock_guard g(mutex_);
    answers_.push_back(std::move(answer));
  }
  std::vector<Call> calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }

  Answer clean(const transcription::ModelSelection& selection, const std::vector<std::string>& spans,
               std::stop_token stop = {}) override {
    Call call{selection, spans};
    Handler handler;
    std::optional<Answer> scripted;
    {
      std::lock_guard g(mutex_);
      calls_.push_back(call);
      handler = handler_;
      if (!handler && !answers_.empty()) {
        scripted = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    if (handler) return handler(call, stop);
    if (scripted) return std::move(*scripted);
    return std::unexpected(
        cleanup::failure(transcription::ErrorCode::provider_failed, "No scripted answer.", transcription::Retry::yes));
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::deque<Answer> answers_;
  std::vector<Call> calls_;
};

}  // namespace cleanup

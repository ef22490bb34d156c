// Scripted answers for tests: each ask() takes the next planted answer (typed text, canceled, or
// unavailable) and records the title it was shown with. Asking with nothing planted is a test
// error and answers "unavailable". Thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/dialog/secret_prompt.h"

namespace platform::dialog {

class FakeSecretPrompt final : public SecretPrompt {
 public:
  struct Canceled {};
  using Planted = std::variant<std::string, Canceled, PromptFailure>;

  void plant(Planted answer) {
    std::lock_guard lock(mutex_);
    planted_.push_back(std::move(answer));
  }
  std::vector<std::string> titles() const {
    std::lock_guard lock(mutex_);
    return titles_;
  }

  std::expected<std::optional<SecretBuffer>, PromptFailure> ask(std::string_view title) override {
    std::lock_guard lock(mutex_);
    titles_.emplace_back(title);
    if (planted_.empty()) return std::unexpected(PromptFailure::unavailable);
    Planted next = std::move(planted_.front());
    planted_.pop_front();
    if (auto* failure = std::get_if<PromptFailure>(&next)) return std::unexpected(*failure);
    if (std::holds_alternative<Canceled>(next)) return std::optional<SecretBuffer>();
    SecretBuffer typed(kMaxAnswerBytes);
    typed.append(std::get<std::string>(next));
    return std::optional<SecretBuffer>(std::move(typed));
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Planted> planted_;
  std::vector<std::string> titles_;
};

}  // namespace platform::dialog

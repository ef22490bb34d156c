// A local text store for tests of the text client: answers with `answer` (or `error` when set) and
// records each request. Thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/cleanup/interfaces/local_generator.h"

namespace cleanup {

class LocalGeneratorFake final : public LocalGenerator {
 public:
  struct Call {
    std::string model_id;
    std::string system;
    std::string user;
  };

  std::string answer = "{\"text\":\"local\"}";
  std::optional<transcription::ApiError> error;

  transcription::Result<std::string> generate(std::string_view model_id, std::string_view system,
                                              std::string_view user, std::stop_token) override {
    std::lock_guard g(mutex_);
    calls_.push_back({std::string(model_id), std::string(system), std::string(user)});
    if (error) return std::unexpected(*error);
    return answer;
  }
  std::vector<Call> calls() const {
    std::lock_guard g(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace cleanup

// Test helper: makes a `ProcessorFake` hold every model request until the test answers it (by model
// name), so a test decides the order in which requests finish while a fake clock decides the time.
// A request that is stopped before its answer returns "interrupted" and is noted. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "apps/api/cleanup/interfaces/processor_fake.h"

namespace cleanup::modes::testing {

class ScriptedReplies {
 public:
  explicit ScriptedReplies(ProcessorFake& fake) {
    fake.set_handler([this](const ProcessorFake::Call& call, std::stop_token stop) { return serve(call, stop); });
  }

  // Blocks (for real, up to 10 s) until `n` requests have arrived in total.
  bool wait_calls(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= n; });
  }
  void answer(const std::string& model, transcription::Result<std::string> reply) {
    std::lock_guard g(mutex_);
    answers_.insert_or_assign(model, std::move(reply));
    changed_.notify_all();
  }
  std::vector<std::string> stopped() const {
    std::lock_guard g(mutex_);
    return stopped_;
  }

 private:
  transcription::Result<std::string> serve(const ProcessorFake::Call& call, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    const std::string& model = call.selection.model;
    if (!changed_.wait(lock, stop, [&] { return answers_.contains(model); })) {
      stopped_.push_back(model);
      return std::unexpected(cleanup::failure(transcription::ErrorCode::interrupted, "Stopped.",
                                              transcription::Retry::yes));
    }
    auto node = answers_.extract(model);
    return std::move(node.mapped());
  }

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t arrived_ = 0;
  std::map<std::string, transcription::Result<std::string>> answers_;
  std::vector<std::string> stopped_;
};

}  // namespace cleanup::modes::testing

/*
 * Each call is recorded under one mutex, and those with a result return the answer the test last
 * set. Answers are not used up: the same one comes back until a setter replaces it. No selection
 * is retained and nothing waits.
 */
#pragma once
// A context reader for tests of its callers: answers a test sets, and the calls it received in
// order. Thread-safe.

#include <mutex>
#include <vector>

#include "apps/desktop/dictation/context/reader.h"

namespace shell::context {

class ContextReaderFake final : public ContextReader {
 public:
  // Comparable as a whole, so a test can match calls() against an expected list. An empty
  // recording_id in a forget means any recording.
  struct Call {
    std::string kind;  // "capture", "valid", "forget", "forget_later"
    std::optional<std::string> recording_id;
    std::optional<Target> target;  // for captures
    friend bool operator==(const Call&, const Call&) = default;
  };

  std::expected<ContextSnapshot, std::string> capture(std::string_view recording_id,
                                                      const cleanup::modes::ModeProfile&,
                                                      std::optional<Target> target) override {
    std::lock_guard lock(mutex_);
    // The profile is neither checked nor recorded: a Regular-mode capture is logged and answered
    // like any other.
    calls_.push_back({"capture", std::string(recording_id), target});
    return capture_answer_;
  }
  bool valid(std::string_view recording_id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"valid", std::string(recording_id), std::nullopt});
    return valid_answer_;
  }
  std::expected<void, std::string> forget(std::optional<std::string> recording_id) override {
    std::lock_guard lock(mutex_);
    // Forgetting does not change what valid() answers; a test that needs a change calls set_valid.
    calls_.push_back({"forget", std::move(recording_id), std::nullopt});
    return forget_answer_;
  }
  void forget_later(std::optional<std::string> recording_id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({"forget_later", std::move(recording_id), std::nullopt});
  }

  void set_capture(std::expected<ContextSnapshot, std::string> answer) {
    std::lock_guard lock(mutex_);
    capture_answer_ = std::move(answer);
  }
  void set_valid(bool answer) {
    std::lock_guard lock(mutex_);
    valid_answer_ = answer;
  }
  void set_forget(std::expected<void, std::string> answer) {
    std::lock_guard lock(mutex_);
    forget_answer_ = std::move(answer);
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  // Until a test sets otherwise, captures succeed with an empty snapshot, valid() is false and
  // forget() succeeds.
  std::expected<ContextSnapshot, std::string> capture_answer_ = ContextSnapshot{};
  bool valid_answer_ = false;
  std::expected<void, std::string> forget_answer_;
  std::vector<Call> calls_;
};

}  // namespace shell::context

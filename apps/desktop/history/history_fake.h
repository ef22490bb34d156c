// An in-memory History for tests: records the calls and fails them when told to.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/history/history.h"

namespace shell::history {

class HistoryFake final : public History {
 public:
  std::expected<void, std::string> clear_local_history() override { return note("clear_local_history"); }
  std::expected<void, std::string> clear_local_before(std::uint64_t before_ms) override {
    return note("clear_local_before " + std::to_string(before_ms));
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void fail(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
  }

 private:
  std::expected<void, std::string> note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (failure_) return std::unexpected(*failure_);
    return {};
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> failure_;
};

}  // namespace shell::history

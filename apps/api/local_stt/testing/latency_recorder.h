// Latency hooks that keep what they are told, for tests that check the marks, counters and details
// of one recording. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "apps/api/local_stt/latency_hooks.h"

namespace local_stt::testing {

class LatencyRecorder {
 public:
  LatencyHooks hooks() {
    return {[this](const base::Uuid&, std::string_view stage) {
              std::lock_guard g(mutex_);
              marks_.emplace_back(stage);
            },
            [this](const base::Uuid&, std::string_view counter) {
              std::lock_guard g(mutex_);
              ++counts_[std::string(counter)];
            },
            [this](const base::Uuid&, std::string_view name, base::json::Value value) {
              std::lock_guard g(mutex_);
              details_[std::string(name)] = std::move(value);
            }};
  }
  std::vector<std::string> marks() const {
    std::lock_guard g(mutex_);
    return marks_;
  }
  int count(const std::string& counter) const {
    std::lock_guard g(mutex_);
    auto it = counts_.find(counter);
    return it == counts_.end() ? 0 : it->second;
  }
  // The detail's value as compact JSON, or "<absent>".
  std::string detail(const std::string& name) const {
    std::lock_guard g(mutex_);
    auto it = details_.find(name);
    return it == details_.end() ? "<absent>" : it->second.dump();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> marks_;
  std::map<std::string, int> counts_;
  std::map<std::string, base::json::Value> details_;
};

}  // namespace local_stt::testing

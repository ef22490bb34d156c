// When stop commands were accepted, for the last eight sessions: the delivery measures the time
// from stop to paste from it. The first stop of a session wins. Not thread-safe: the shell state
// guards it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/uuid.h"

namespace shell {

class StopTimes {
 public:
  static constexpr std::size_t kKept = 8;
  using Instant = std::chrono::steady_clock::time_point;

  void record(const base::Uuid& session, Instant at) {
    if (find(session)) return;
    entries_.emplace_back(session, at);
    while (entries_.size() > kKept) entries_.erase(entries_.begin());
  }
  std::optional<Instant> find(const base::Uuid& session) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == session; });
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::vector<std::pair<base::Uuid, Instant>> entries_;  // oldest first
};

}  // namespace shell

/*
 * Maps each key to a deadline: cool_down writes an entry, and remaining purges lapsed ones before
 * its lookup, both under one mutex.
 */
#include "apps/api/cleanup/cooldowns.h"

#include <algorithm>

#include "base/json/codec.h"
#include "base/sha256.h"

namespace cleanup {

std::string cooldown_key_for(const transcription::ModelSelection& selection, std::string_view credential) {
  std::string key;
  base::json::append_text(key, selection);
  key += ':';
  key += base::sha256_hex(credential);
  return key;
}

void Cooldowns::cool_down(const std::string& key, std::uint64_t seconds) {
  // Zero becomes 1 second, and 100,000 becomes 86,400.
  const auto clamped = std::clamp(seconds, kMinSeconds, kMaxSeconds);
  std::lock_guard g(mutex_);
  deadlines_[key] = clock_->now() + std::chrono::seconds(clamped);
}

std::optional<base::Clock::Duration> Cooldowns::remaining(const std::string& key) {
  const auto now = clock_->now();
  std::lock_guard g(mutex_);
  // A deadline equal to now counts as lapsed, so any duration returned below is above zero.
  std::erase_if(deadlines_, [now](const auto& entry) { return entry.second <= now; });
  auto it = deadlines_.find(key);
  if (it == deadlines_.end()) return std::nullopt;
  return it->second - now;
}

}  // namespace cleanup

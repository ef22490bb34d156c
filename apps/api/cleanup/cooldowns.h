// The cool-downs of one text client: a model that its service has just rate-limited is not asked
// again with the same key until the deadline the service named has passed. Keyed by the model and
// a digest of the credential header, so a new key is not held back by the old one's limit.
// Deadlines are on the injected monotonic clock and live in memory only. Any thread; the lock is
// held for one insert or one purge-and-lookup.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/transcription/request.h"
#include "base/clock.h"

namespace cleanup {

// The compact JSON of the selection, a colon, and the lower-case hex SHA-256 of the credential
// header value (of the empty text without a credential).
std::string cooldown_key_for(const transcription::ModelSelection& selection, std::string_view credential);

class Cooldowns {
 public:
  static constexpr std::uint64_t kMinSeconds = 1;
  static constexpr std::uint64_t kMaxSeconds = 86'400;

  explicit Cooldowns(std::shared_ptr<base::Clock> clock) : clock_(std::move(clock)) {}

  // Starts (or replaces, even with a shorter one) the key's cool-down: `seconds` clamped to 1 to
  // 86,400 from now.
  void cool_down(const std::string& key, std::uint64_t seconds);
  // Drops every expired entry, then the key's remaining time, or none.
  std::optional<base::Clock::Duration> remaining(const std::string& key);

 private:
  const std::shared_ptr<base::Clock> clock_;
  std::mutex mutex_;
  std::map<std::string, base::Clock::Instant, std::less<>> deadlines_;
};

}  // namespace cleanup

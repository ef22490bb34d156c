// The data root's name and its carry-over from the legacy product identity. The legacy root
// ("VantelQuillo") is renamed to the current one ("com.pellwick.dictate") once, at the first start
// that finds it free; a legacy root that is busy or cannot be moved is used in place. Runs on the
// main thread during start-up; blocks on disk I/O and, between rename attempts, on the clock.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/clock.h"

namespace identity {

inline constexpr std::string_view kCurrent = "com.pellwick.dictate";
inline constexpr std::string_view kLegacy = "VantelQuillo";

enum class Outcome {
  Fresh,    // neither root exists
  Current,  // only the current root exists
  Moved,    // the legacy root was renamed to the current name in this start
  InUse,    // a legacy instance holds the legacy root, or its lock file cannot be opened
  Failed,   // the rename kept failing for the whole wait
  Both,     // the current root exists and a legacy root beside it
};

std::string_view name(Outcome outcome);

// Moves base/VantelQuillo to base/com.pellwick.dictate when only the legacy root exists and no
// legacy instance holds its Data/desktop.lock; retries a failing rename every 250 ms on `clock`
// until `limit` has been waited.
Outcome carry_over_root(const std::filesystem::path& base, base::Clock& clock,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));

// The data root: the legacy folder while it exists and the current one does not, else the current.
std::filesystem::path resolve(const std::filesystem::path& base);

}  // namespace identity

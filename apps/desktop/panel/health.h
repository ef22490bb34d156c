// The floating panel's health as the watchdog keeps it: whether the panel is wanted on screen, the
// challenge its page has not answered yet and for how long, and how far recovery has escalated since
// the page last answered. Times are durations since the shell state was built. Pure and not
// thread-safe: the panel state keeps it behind the panel mutex, held only for one call.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace shell::panel_health {

using Duration = std::chrono::nanoseconds;

// A page that has not answered for this long while the panel is wanted is reloaded, then destroyed.
inline constexpr Duration kUnansweredLimit = std::chrono::seconds(8);
// Passes further apart than this were interrupted (the machine slept): the gap is not held
// against the page.
inline constexpr Duration kInterruptedGap = std::chrono::seconds(5);

enum class Step { none, challenge, reload, destroy };

struct Pass {
  Step step = Step::none;
  std::uint64_t nonce = 0;  // for a challenge
};

struct Health {
  std::optional<std::uint64_t> pending_nonce;
  Duration unanswered{};
  std::optional<Duration> last_pass_at;
  std::optional<Duration> since;
  std::uint64_t last_nonce = 0;
  std::uint32_t escalations = 0;
  bool wanted = false;

  // Accounts the time up to `now` and stores the new wish; whether the wish changed.
  bool visibility(Duration now, bool wanted_now);
  // One watchdog pass: the accounting, then what to do about the page.
  Pass pass(Duration now, bool wanted_now);
  // The page answered `nonce`: only the pending challenge's answer counts.
  void acknowledge(std::uint64_t nonce);
};

}  // namespace shell::panel_health

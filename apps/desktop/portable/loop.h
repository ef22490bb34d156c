// The sync driver loop: the one background task that keeps the signed-in account's data
// synchronised while the application runs. It decides when a run happens (at most 5 s after start,
// then every 15 minutes, every 5 s while the history has records waiting to be sent, 1.5 s after a
// local change, at once on an account event, a wake request or a moved local revision), runs the
// engine and then the history in that order, backs off after remote failures (doubling from 30 s
// to 15 minutes), and tells the main window what may have changed. The merge, the stores and the
// history are the engine's and the history's; the loop only orders them.
//
// One loop per process, never two runs at once: a trigger during a run is handled when the loop
// next waits (the wake signal and the latest-value channels keep what happened meanwhile; account
// events queue). Every wait goes through the given clock.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/desktop/account/link/account.h"
#include "apps/desktop/history/history.h"
#include "apps/desktop/portable/binding.h"
#include "apps/desktop/portable/portable.h"
#include "base/clock.h"

namespace shell::portable {

inline constexpr std::chrono::seconds kFirstRun{5};
inline constexpr std::chrono::seconds kPendingCadence{5};
inline constexpr std::chrono::seconds kRegularCadence{900};
inline constexpr std::chrono::milliseconds kDebounce{1500};
inline constexpr std::chrono::seconds kLeastBackOff{30};
inline constexpr std::chrono::seconds kMostBackOff{900};

// What the loop waits for; told to `waiting` with the deadline each time it goes to sleep.
enum class Wait : std::uint8_t {
  trigger,   // the five triggers or the delay
  debounce,  // the 1.5 s after a local change
  reopen,    // the back-off before opening the engine again
};

struct Loop {
  std::shared_ptr<Portable> portable;
  std::shared_ptr<account::link::Account> accounts;
  std::shared_ptr<base::Clock> clock;
  Endpoint endpoint;
  // Sends the "quillo-sync" notice of a kind to the main window; failures are the sender's to drop.
  std::function<void(std::string_view kind)> emit;
  // Hands the job store's jobs to the history before each history pass; the status word on failure.
  std::function<std::expected<void, std::string>(history::History&)> observe;
  // Told before every sleep, for tests that drive the clock; may be empty.
  std::function<void(Wait, base::Clock::Instant)> waiting;
};

// The loop's body. Opens the engine (retrying with the back-off while it cannot, saying "status"
// after each failure), subscribes to its sources and waits on them. Returns once the account
// event channel has closed, or on stop. Blocks; on the loop's own thread.
void drive(const Loop& loop, std::stop_token stop);

// The delay after a run: doubled within [30 s, 15 min] after a failure, else 5 s while records
// wait to be sent and 15 minutes otherwise. Pure.
base::Clock::Duration next_delay(base::Clock::Duration delay, bool failed, bool more);

}  // namespace shell::portable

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
// Only time after the challenge reached a page able to hear it counts: a main thread held by other
// work, or a page still loading on a busy machine, is late, not silent.
inline constexpr Duration kUnansweredLimit = std::chrono::seconds(8);
// A page that has not finished loading (said it is ready) this long after its load began is taken
// as one that answers nothing.
inline constexpr Duration kLoadLimit = std::chrono::seconds(30);
// Passes further apart than this were interrupted (the machine slept): the gap is not held
// against the page.
inline constexpr Duration kInterruptedGap = std::chrono::seconds(5);
// A page whose process ended is made again at once the first time; a page that keeps ending before
// it answers is made again after a pause that starts here and doubles each round up to the cap, so
// that a web process that dies at every start costs a window, two records and a warning every few
// minutes rather than on every wake of the watchdog.
inline constexpr Duration kFirstRebuildPause = std::chrono::seconds(1);
inline constexpr Duration kRebuildPauseCap = std::chrono::minutes(5);
// While the panel is not wanted an ended page is made again at most this many rounds in a row; it is
// then left until the panel is wanted, when it is made again at once.
inline constexpr std::uint32_t kUnwantedRebuilds = 3;

enum class Step { none, challenge, reload, destroy };

struct Pass {
  Step step = Step::none;
  std::uint64_t nonce = 0;  // for a challenge
  // For a reload or destroy: the page's process had ended, else the time it went unanswered (or
  // spent loading) against its limit.
  bool gone = false;
  Duration missed{};
};

struct Health {
  std::optional<std::uint64_t> pending_nonce;
  Duration unanswered{};
  std::optional<Duration> last_pass_at;
  std::optional<Duration> since;
  std::uint64_t last_nonce = 0;
  std::uint32_t escalations = 0;
  bool wanted = false;
  // The page has said it is ready (its listeners are in place) since its load began, when that was.
  bool listening = false;
  std::optional<Duration> loading_since;
  // The pending challenge has reached a listening page: from then on its silence counts.
  bool delivered = false;
  // The page's web process ended: nothing there can answer, so the next pass recovers (at once,
  // unless earlier pages ended too without answering: see the rebuild pause).
  bool gone = false;
  // Rounds of making an ended page again since a page last answered, and when the next may be made
  // (unset: at once); of those, the rounds in a row while the panel was not wanted.
  std::uint32_t rebuilds = 0;
  std::optional<Duration> next_rebuild_at;
  std::uint32_t unwanted_rebuilds = 0;

  // Accounts the time up to `now` and stores the new wish; whether the wish changed.
  bool visibility(Duration now, bool wanted_now);
  // One watchdog pass: the accounting, then what to do about the page. A page whose process ended
  // is destroyed, to be made again, even while the panel is not wanted, so that the next dictation
  // finds it ready; rounds of that are paced as the rebuild constants above say.
  Pass pass(Duration now, bool wanted_now);
  // When an ended page, held back by the pause, may next be made again; unset when none is waiting
  // for a time (nothing ended, or it is left until the panel is wanted).
  std::optional<Duration> rebuild_due() const;
  // The page answered `nonce`: only the pending challenge's answer counts.
  void acknowledge(std::uint64_t nonce);
  // The challenge `nonce` was handed to the page at `now`.
  void deliver(Duration now, std::uint64_t nonce);
  // The page began to load (made, reloaded or navigated) / said it is ready / its process ended.
  void loading(Duration now);
  void ready();
  void ended();
};

}  // namespace shell::panel_health

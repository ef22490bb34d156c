// The tray's two loops, one turn at a time: the watcher gathers the facts every 2 seconds or when
// woken, stores them when they changed and opens the menu when a click asked for it; the icon loop
// redraws the icon whenever the watcher or a change of dictation state wakes it. While the
// application is quitting both idle, and they carry on if the quit is abandoned (a failed update
// install clears the flag): ending them there would freeze the icon and never open the menu again.
// Each turn blocks; one thread per loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>

#include "apps/desktop/tray/menu/clicks.h"
#include "apps/desktop/tray/menu/facts.h"
#include "base/clock.h"
#include "base/sync/notify.h"

namespace shell::tray {

inline constexpr auto kGatherPeriod = std::chrono::seconds(2);

// What the loops read and change; the application implements it over its state and windows.
class Host {
 public:
  virtual ~Host() = default;
  virtual bool quitting() = 0;
  // The facts stored last; none before the first gathering.
  virtual std::optional<Facts> facts() = 0;
  virtual void store(Facts facts) = 0;
  virtual Facts gather(const Facts& previous, bool opening) = 0;
  // Sends the menu for `facts` to the page.
  virtual void open(const Facts& facts) = 0;
  virtual Phase phase() = 0;
  // Has the icon show `state` (on the main thread; failures ignored).
  virtual void show(std::uint8_t state) = 0;
};

struct Signals {
  base::sync::Notify wake;     // the watcher: a click asked for the menu, or the first gathering
  base::sync::Notify refresh;  // the icon: the dictation state may have changed
};

// Waits for a wake or `deadline`, whichever comes first, then gathers once (unless quitting). Only
// a wake takes a click's request; a timer leaves it for the wake that follows. False once stopped.
bool watch_turn(Host& host, Clicks& clicks, Signals& signals, base::Clock& clock, base::Clock::Instant deadline,
                std::stop_token stop);

// Waits for a refresh, then has the icon show the phase's state (unless quitting). False once
// stopped.
bool icon_turn(Host& host, Signals& signals, std::stop_token stop);

}  // namespace shell::tray

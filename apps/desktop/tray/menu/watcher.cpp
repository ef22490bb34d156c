#include "apps/desktop/tray/menu/watcher.h"

#include "apps/desktop/tray/menu/icon.h"

namespace shell::tray {

bool watch_turn(Host& host, Clicks& clicks, Signals& signals, base::Clock& clock, base::Clock::Instant deadline,
                std::stop_token stop) {
  const bool woken = signals.wake.wait_until(clock, deadline, stop);
  if (stop.stop_requested()) return false;
  // A click's request stays pending while quitting: the menu opens at the next wake once the quit
  // is abandoned.
  if (host.quitting()) return true;
  const bool opening = clicks.take_request(woken);
  const auto previous = host.facts();
  Facts fresh = host.gather(previous.value_or(Facts{}), opening);
  if (!previous || *previous != fresh) host.store(fresh);
  if (opening) host.open(fresh);
  signals.refresh.notify();
  return true;
}

bool icon_turn(Host& host, Signals& signals, std::stop_token stop) {
  if (!signals.refresh.wait(stop)) return false;
  if (host.quitting()) return true;
  host.show(icon_state(host.phase()));
  return true;
}

}  // namespace shell::tray

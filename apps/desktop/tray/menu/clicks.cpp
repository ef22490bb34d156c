/*
 * Turns presses and releases into menu actions. A press records whether the menu was shown, and
 * the release consumes that record to decide between nothing and a pin. The pin writes the anchor
 * and time under the mutex before it raises the request that the watcher takes.
 */
#include "apps/desktop/tray/menu/clicks.h"

namespace shell::tray {

ClickAction Clicks::on_click(ClickEvent event) {
  if (event.button == Button::middle) return ClickAction::none;
  if (event.down) {
    const bool shown = visible.load(std::memory_order_acquire);
    open_at_press_.store(shown, std::memory_order_release);
    return shown ? ClickAction::close : ClickAction::none;
  }
  // This click closed the menu on the way down: it does not reopen it.
  if (open_at_press_.exchange(false, std::memory_order_acq_rel)) return ClickAction::none;
  return ClickAction::pin;
}

void Clicks::pin(const Anchor& anchor, std::uint32_t time) {
  {
    std::lock_guard lock(anchor_mutex_);
    anchor_ = anchor;
    time_ = time;
  }
  open_requested_.store(true, std::memory_order_release);
}

Anchor Clicks::anchor() const {
  std::lock_guard lock(anchor_mutex_);
  return anchor_;
}

std::uint32_t Clicks::time() const {
  std::lock_guard lock(anchor_mutex_);
  return time_;
}

bool Clicks::take_request(bool woken) {
  if (!woken) return false;
  // Reads and clears in one step, so one request cannot be taken twice.
  return open_requested_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace shell::tray

// The click logic of the tray icon and the opening request it leaves for the watcher: one click on
// a closed menu opens it, one click on an open menu closes it on the way down and does not reopen
// it on release. The flags are atomics shared by the main thread (clicks, close) and the watcher
// (which takes the request); the anchor has its own mutex and is stored before the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "apps/desktop/tray/menu/placement.h"

namespace shell::tray {

enum class Button { left, middle, right };

struct ClickEvent {
  Button button = Button::left;
  bool down = false;  // press; release otherwise
};

enum class ClickAction {
  none,
  close,  // the menu was shown when the button went down: close it
  pin,    // pin the icon's corner and wake the watcher
};

class Clicks {
 public:
  // Double clicks and pointer movement never reach here; the middle button is ignored.
  ClickAction on_click(ClickEvent event);
  // Stores where the menu opens and the X server time of the click (0: unknown), then asks for it.
  void pin(const Anchor& anchor, std::uint32_t time = 0);
  Anchor anchor() const;
  // The time of the click that pinned the menu last: the menu is shown with it, so that the
  // window manager lets it take the focus.
  std::uint32_t time() const;
  // Whether the watcher opens the menu now: only a wake takes the request; a timer leaves it.
  bool take_request(bool woken);

  std::atomic<bool> visible{false};  // the menu counts as shown

 private:
  std::atomic<bool> open_requested_{false};
  std::atomic<bool> open_at_press_{false};
  mutable std::mutex anchor_mutex_;
  Anchor anchor_;
  std::uint32_t time_ = 0;
};

}  // namespace shell::tray

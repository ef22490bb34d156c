// Toned notices on the floating panel: a short text, a detail sentence, how long it lasts and an
// optional tone ("done" draws a tick). While a timed notice runs the panel stays wanted on screen
// whatever the dictation says; its end applies the dictation's wish again, unless a later notice
// was shown meanwhile (the generation counter says so), which ends on its own time. The timer runs
// on the shared timers, not on a thread of its own; the caller keeps them running while notices
// are shown (a notice shown after they stopped holds nothing up). Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/desktop/panel/state.h"
#include "base/clock.h"
#include "base/json/document.h"
#include "base/runtime/timers.h"
#include "platform/shell/shell_handle.h"

namespace shell {

struct Notice {
  std::optional<std::string> session_id;  // shown only while this dictation is the panel's; none: always
  std::string text;
  std::string detail;
  std::chrono::milliseconds hold{0};      // 0: a hint that stays until something replaces it
  std::optional<std::string> tone;
  friend bool operator==(const Notice&, const Notice&) = default;
};

class Notices {
 public:
  virtual ~Notices() = default;
  // toned_notice.
  virtual void show(const Notice& notice) = 0;
  // overlay_visibility: the watchdog learns the wish, and the panel is shown or hidden.
  virtual void follow(bool wanted) = 0;
};

// What the notices read of the rest of the application, each answered from its own slot.
struct PanelHooks {
  // False in a probe run and with visibility "off".
  std::function<bool()> allowed;
  // Whether `session` is the last snapshot's dictation (false without a snapshot).
  std::function<bool(const std::string& session)> is_current;
  // The wanted visibility of the last snapshot (false without one).
  std::function<bool()> wanted;
  // Sizes and places the panel (position); main thread.
  std::function<void()> place;
  // The watchdog's accounting of a new wish (panel_recovery::visibility).
  std::function<void(bool)> account;
};

std::shared_ptr<Notices> toned_notices(platform::shell::ShellHandle windows,
                                       std::shared_ptr<base::runtime::Timers> timers,
                                       std::shared_ptr<base::Clock> clock, std::shared_ptr<panel::PanelState> panel,
                                       PanelHooks hooks);

}  // namespace shell

// Short notices on the floating panel: a title, a detail sentence and how long it stays. Dispatch
// tells the user through them why a shortcut did not start a dictation. Any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/runtime/timers.h"
#include "platform/shell/shell_handle.h"

namespace shell {

struct Notice {
  std::optional<std::string> session_id;  // shown only for this session; none: always
  std::string text;                       // the title
  std::string detail;
  std::chrono::milliseconds hold{0};      // 0: stays until replaced
  std::optional<std::string> tone;
  friend bool operator==(const Notice&, const Notice&) = default;
};

class Notices {
 public:
  virtual ~Notices() = default;
  virtual void show(const Notice& notice) = 0;
  // What the dictation wants of the panel (panel_shown): shown or hidden at once, except that a
  // timed notice still running keeps it on screen and its end applies the latest wish.
  virtual void follow(bool wanted) = 0;
};

// The panel's notices: "quillo-notice" to the panel page, the panel shown, and after the hold time
// a notice with no text, which the page takes as the end of the notice, and the panel hidden again
// unless the dictation still wants it (a later notice leaves that to its own end).
std::shared_ptr<Notices> panel_notices(platform::shell::ShellHandle windows, std::shared_ptr<base::runtime::Timers> timers);

}  // namespace shell

// The tray icon: a small icon in the desktop's status area that tells the application where the
// user clicked it, so that the application can open its own menu window at that point. Nothing
// else is drawn or decided here. Implementations: tray_sni (Linux: a StatusNotifierItem of our
// own on the session bus, or an XEmbed status icon where no StatusNotifierWatcher runs) and
// tray_fake (in memory, for tests). The application picks one at start.
//
// Threads: install() on the main thread; the callbacks run on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace platform::tray {

// A click on the icon, in screen coordinates (physical pixels).
struct Click {
  int x = 0;
  int y = 0;
};

struct Callbacks {
  std::function<void(Click)> activate;      // the primary button
  std::function<void(Click)> context_menu;  // the secondary button
};

struct Icon {
  std::string id;         // stable, names the item for the status area
  std::string title;      // what the status area may show as the item's name
  std::string icon_name;  // a freedesktop icon-theme name
  std::string recording_icon_name = "media-record";  // shown while the recording mark is set
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Shows the icon until the object goes; installing again replaces the icon and callbacks. A
  // failure says in one sentence why no icon can be shown.
  virtual std::expected<void, std::string> install(const Icon& icon, Callbacks callbacks) = 0;

  // Marks the icon as recording (or not): the status area shows the recording icon in its place
  // until the mark is cleared. Kept across a later install.
  virtual void set_recording(bool on) = 0;
};

}  // namespace platform::tray

// The tray icon: its picture and tooltip follow the dictation (ready, recording, transcribing,
// failed), and a click on it opens the tray menu, a page in the "tray-menu" window placed at the
// icon. A click on a closed menu opens it; a click on an open menu closes it on the way down and
// does not reopen it on release. Opening takes three steps across threads: the click pins the
// anchor and wakes the watcher; the watcher gathers the facts and sends the menu to the page; the
// page measures itself and the window is placed and shown (windows.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/shell/application.h"
#include "apps/desktop/tray/menu/facts.h"
#include "apps/desktop/tray/menu/placement.h"
#include "platform/shell/window_shell.h"
#include "platform/tray/tray.h"

namespace shell::tray {

inline constexpr std::string_view kUnavailable = "Tray icon unavailable.";
inline constexpr auto kFlashFor = std::chrono::seconds(3);

// Sends the menu for the facts to the page; the watcher calls it when a click asked for the menu.
using Opener = std::function<void(Application&, const Facts&)>;

// Draws the icon (state 0), installs it with the click handler, starts the watcher and icon loops
// among the application's loops and wakes the watcher for a first gathering. kUnavailable when the
// icon cannot be shown; nothing is started then. Main thread, once.
std::expected<void, std::string> install(const std::shared_ptr<Application>& app, Opener open);

// The click handler: every press and release on the icon. Main thread.
void on_click(Application& app, const platform::tray::ClickEvent& event);

// Stores where the menu opens (the monitor that holds the point, else the primary one) and asks
// the watcher for the menu. Main thread.
// `time` is the click's X server time (0: unknown).
void pin(Application& app, double x, double y, std::uint32_t time = 0);

// The anchor for a point in physical pixels among `monitors`; none found: no monitor.
Anchor anchor_at(const std::optional<std::vector<platform::shell::Monitor>>& monitors, double x, double y);
// The primary display: the one at the desktop's origin, else the first the toolkit lists.
std::optional<platform::shell::Monitor> primary(const std::vector<platform::shell::Monitor>& monitors);

// The dictation state may have changed: the icon loop looks again. Any thread; nothing before
// install.
void sync(Application& app);

// A recording started or ended: keeps its start time for the menu and wakes the icon loop. Any
// thread.
void recording(Application& app, bool on);

// Redraws the icon and its tooltip for `state` when the state or the pixel size changed. Main
// thread.
void show(Application& app, std::uint8_t state);

// Shows `text` as the tooltip for kFlashFor, then the tooltip of the dictation's state again; the
// picture is not touched. Any thread.
void flash(Application& app, std::string text);

// Marks the menu closed and hides its window. Main thread.
void close(Application& app);

}  // namespace shell::tray

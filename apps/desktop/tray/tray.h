// The tray icon and its menu window: a click on the icon (either button) puts the "tray-menu"
// window at the click point, kept inside the work area of its monitor, and shows it; close() takes
// it off the screen. What the menu shows is the page's business. Main thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "apps/desktop/shell/application.h"
#include "platform/tray/tray.h"

namespace shell::tray {

inline constexpr std::string_view kNoTray = "The tray icon could not be installed.";

// Installs the icon with its click wiring; the tray's own failure sentence, or kNoTray when the
// application has no tray.
std::expected<void, std::string> install(const std::shared_ptr<Application>& app);

// Shows the menu window at `at`.
void open(Application& app, platform::tray::Click at);

// Marks the menu closed and hides its window.
void close(Application& app);

}  // namespace shell::tray

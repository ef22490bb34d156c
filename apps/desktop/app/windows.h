// The application's three windows and how each is brought up: the main window, the floating panel
// ("overlay") and the tray menu. Main thread.
#pragma once

#include <expected>
#include <string>

#include "apps/desktop/shell/application.h"

namespace shell {

// Shows the main window and gives it focus.
void reveal(Application& app);

// The tray menu's window, hidden until the tray opens it; 260 × 320 logical pixels.
std::expected<void, std::string> create_tray_menu(Application& app);

namespace panel_recovery {

// The floating panel's window, hidden and undecorated; the shell's error when it cannot be made.
std::expected<void, std::string> create(Application& app);

}  // namespace panel_recovery
}  // namespace shell

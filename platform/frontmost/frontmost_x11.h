// The frontmost application on X11: the window manager's _NET_ACTIVE_WINDOW, that window's
// _NET_WM_PID, and the process's launch instant from /proc (which tells a reused pid apart). The
// name is the process's short name. Activation asks the window manager to activate the target's
// client window. One display connection of its own, used under a lock; any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/frontmost/frontmost.h"

namespace platform::frontmost {

// Fails when the display named by DISPLAY cannot be opened.
std::expected<std::shared_ptr<Frontmost>, std::string> x11_frontmost();

}  // namespace platform::frontmost

// The window shell on GTK 3 and WebKitGTK 4.1 (X11). Pages come from a custom scheme registered
// secure and CORS-enabled, with host "localhost"; IPC calls arrive through a script-message handler
// with replies; events go out through evaluate_javascript; the single instance is a GApplication on
// the session bus. Every GTK and WebKit call runs on the main thread; answers and events given on
// other threads hop there through g_idle_add_full.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/window_shell.h"

namespace platform::shell {

// The shell, nullptr when another instance with the same app id runs (it was asked to show
// itself), or why there is none (no display). Main thread; initialises GTK.
std::expected<std::unique_ptr<WindowShell>, std::string> create_gtk_shell(const Options& options, Callbacks callbacks);

// A modal error alert with `title` and `text`; on standard error when no display can be opened.
// Returns when dismissed. Main thread.
void gtk_alert(std::string_view title, std::string_view text);

}  // namespace platform::shell

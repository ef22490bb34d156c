// The window shell on GTK 3 and WebKitGTK 4.1 (X11). Pages come from a custom scheme registered
// secure and CORS-enabled, with host "localhost"; IPC calls arrive through a script-message handler
// with replies; events go out through evaluate_javascript; the single instance is a GApplication on
// the session bus. Every GTK and WebKit call runs on the main thread; answers and events given on
// other threads hop there through g_idle_add_full.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/window_shell.h"

namespace platform::shell {

// The shell, nullptr when another instance with the same app id runs (it was asked to show
// itself), or why there is none (no display). Main thread; initialises GTK.
std::expected<std::unique_ptr<WindowShell>, std::string> create_gtk_shell(const Options& options, Callbacks callbacks);

// Readies the process for the shell; call first in main, before any other thread starts (it may
// set the environment). With no GPU, OpenGL is rendered on the processor (llvmpipe): WebKit's
// composited layers then cost far more memory and time, at start and on every frame, than its own
// painting, so they are turned off unless the user chose otherwise (WEBKIT_DISABLE_COMPOSITING_MODE).
void prepare_gtk_process(const std::filesystem::path& dri = "/dev/dri");

// A modal error alert with `title` and `text`; on standard error when no display can be opened.
// Returns when dismissed. Main thread.
void gtk_alert(std::string_view title, std::string_view text);

}  // namespace platform::shell

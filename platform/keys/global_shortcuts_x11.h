// Global hotkeys on X11: passive grabs of each combination on the root window of the display named
// by DISPLAY, on a connection and thread of their own. A grab is taken with and without Caps Lock and
// Num Lock, so those locks do not hide a hotkey. Key repeat is made detectable, so a held key
// repeats its press without releases in between. The handler runs on the grab thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/keys/global_shortcuts.h"

namespace platform::keys {

// Fails when the display cannot be opened.
std::expected<std::shared_ptr<GlobalShortcuts>, std::string> x11_global_shortcuts(GlobalShortcuts::Handler handler);

}  // namespace platform::keys

// The paste keystroke on X11 through XTest: Ctrl+V pressed and released as if typed, so it reaches
// the window with the keyboard focus (X cannot address a keystroke to a process; callers check that
// the target is in front). Held keys are read with XQueryKeymap against the modifier map. X has no
// secure-input mode an application can query, so secure_input() is always false. One display
// connection of its own, used under a lock; any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/paste/paste.h"

namespace platform::paste {

// Fails when the display named by DISPLAY cannot be opened.
std::expected<std::shared_ptr<Paste>, std::string> x11_paste();

}  // namespace platform::paste

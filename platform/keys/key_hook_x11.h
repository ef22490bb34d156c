// The key hook on X11: XInput2 raw key events from every keyboard of the display named by DISPLAY.
// Raw events reach this client whichever window has the focus and while another client (or this
// one) grabs the keyboard, and they never change what other clients receive. X has no
// accessibility permission: watching is available whenever the display offers XInput 2.1 or later.
#pragma once

#include <memory>

#include "platform/keys/key_hook.h"

namespace platform::keys {

std::shared_ptr<KeyHook> x11_key_hook();

}  // namespace platform::keys

// The X11 key table: which physical code (see chord.h) a key event carries. A key is named by its
// X keysym at level 0 of group 0, so letters follow the user's layout as they do on the key caps;
// keys with no chord code map to kUnmappedBase + the X key code. Pure; any thread.
#pragma once

#include <cstdint>

#include "apps/desktop/shortcuts/chord.h"

namespace shortcuts {

// The keysym X gives the kernel's fn key (XF86Fn, an evdev keysym; its symbol needs a newer
// keysym header than some systems carry).
inline constexpr std::uint32_t kFnKeysym = 0x10081000 + 0x1D0;

Code physical(std::uint32_t x_keycode, std::uint32_t keysym);

// Whether a physical code is a modifier key of either side (fn not included): the key hook keeps
// these as the held modifiers.
bool side_modifier(Code physical);

}  // namespace shortcuts

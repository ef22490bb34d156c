#include "apps/desktop/shortcuts/key_codes.h"

#include <X11/keysym.h>

namespace shortcuts {

Code physical(std::uint32_t x_keycode, std::uint32_t keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<Code>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<Code>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<Code>('0' + (keysym - XK_0));
  if (keysym >= XK_F1 && keysym <= XK_F20) return static_cast<Code>(112 + (keysym - XK_F1));
  switch (keysym) {
    case XK_space: return 32;
    case XK_BackSpace: return 8;
    case XK_Escape: return 27;
    case XK_Super_L: return kCommand;
    case XK_Super_R: return kRightCommand;
    case XK_Shift_L: return kLeftShift;
    case XK_Shift_R: return kRightShift;
    case XK_Control_L: return kLeftControl;
    case XK_Control_R: return kRightControl;
    case XK_Alt_L: return kLeftOption;
    // The right Alt key is AltGr on many layouts; it is still the right Option key of the chord.
    case XK_Alt_R:
    case XK_ISO_Level3_Shift: return kRightOption;
    // Only keyboards whose fn key the kernel reports and X can name deliver it.
    case kFnKeysym: return kFn;
    default: return kUnmappedBase + static_cast<Code>(x_keycode);
  }
}

bool side_modifier(Code code) {
  return code == kCommand || code == kRightCommand || (code >= kLeftShift && code <= kRightOption);
}

}  // namespace shortcuts

// Sending the paste keystroke, and the keyboard state it depends on. The paste goes to whatever has
// the keyboard focus, so callers check the target is in front first. Every call blocks briefly; any
// thread.
#pragma once

#include <cstdint>

namespace platform::paste {

class Paste {
 public:
  virtual ~Paste() = default;
  // This application may post synthetic key events.
  virtual bool may_post() = 0;
  // The system keeps key events from reaching other applications (a password prompt holds the
  // keyboard).
  virtual bool secure_input() = 0;
  // No modifier key is held: a held Shift, Control, Alt or Super would turn the paste keystroke
  // into another shortcut.
  virtual bool keys_released() = 0;
  // Ctrl+V down and up to the focused window of the application with `pid`. False when nothing
  // was posted.
  virtual bool send_paste(std::int32_t pid) = 0;
};

}  // namespace platform::paste

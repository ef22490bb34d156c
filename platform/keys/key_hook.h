// Watching the whole desktop's keyboard: every key press and release of every application, as the
// key hook of the dictation shortcuts needs it. A watch never changes or swallows what it sees;
// keys are swallowed by grabbing them as global hotkeys (global_shortcuts.h).
//
// The application picks the implementation at start: key_hook_x11.h (XInput2 raw key events on
// the X display), key_hook_fake.h in tests. A watch is used by one thread at a time; open and
// available may be called from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace platform::keys {

struct KeyEvent {
  std::uint32_t keycode = 0;  // the X key code (8 to 255)
  std::uint32_t keysym = 0;   // the key's symbol at level 0 of group 0; 0 when it has none
  bool down = false;
};

// One open watch; closed when dropped.
class KeyTap {
 public:
  virtual ~KeyTap() = default;
  // Waits until key events arrive, `stop` is requested or wake() is called, with no time-out, and
  // hands each event to `on_event` on the calling thread, in the order they happened. False once
  // the watch is lost and must be opened again. Blocks.
  virtual bool pump(std::stop_token stop, const std::function<void(const KeyEvent&)>& on_event) = 0;
  // Ends the pump in progress at once, or the next one when none is: for a thread that changed
  // what the pump's caller looks at between pumps. Any thread; never blocks.
  virtual void wake() = 0;
};

class KeyHook {
 public:
  virtual ~KeyHook() = default;
  // Whether the system lets this process watch the keyboard now.
  virtual bool available() = 0;
  // A new watch, or why none can be opened.
  virtual std::expected<std::unique_ptr<KeyTap>, std::string> open() = 0;
};

}  // namespace platform::keys

// Global hotkeys: key combinations taken for this application whichever window has the focus. A
// registered combination reaches only this application (the focused window does not see it), and
// its presses and releases go to the handler given at creation. A key held down repeats its press.
//
// The application picks the implementation at start: global_shortcuts_x11.h (passive key grabs on
// the X root window), global_shortcuts_fake.h in tests. Thread-safe; the handler runs on a thread
// of the implementation, never inside a register or unregister call.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace platform::keys {

// Modifier bits of a hotkey.
inline constexpr std::uint32_t kAlt = 0x1;
inline constexpr std::uint32_t kControl = 0x8;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kSuper = 0x2000;

// A combination: modifier bits and one key, named by its chord code (letters and digits by their
// upper-case ASCII code, Space 32, Escape 27, Backspace 8, F1 to F20 as 112 to 131). Two hotkeys are
// the same combination when both fields are equal.
struct Hotkey {
  std::uint32_t modifiers = 0;
  std::int32_t key = 0;
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Hotkey& hotkey, bool pressed)>;

  virtual ~GlobalShortcuts() = default;
  // Takes the combination, or says why not (another application holds it, a key this keyboard
  // lacks). Registering a combination already registered succeeds. Blocks briefly.
  virtual std::expected<void, std::string> register_hotkey(const Hotkey& hotkey) = 0;
  // Gives the combination back; nothing when it was not registered. Blocks briefly.
  virtual void unregister(const Hotkey& hotkey) = 0;
};

}  // namespace platform::keys

// The chord grammar: a shortcut text such as "Ctrl+Shift+F10" read into its chord, the ordered
// list of chord codes the key hook compares with what is held. Also the checks the preferences and
// the mode shortcuts make of a text (fn used, modifiers only). Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shortcuts {

using Code = std::int32_t;
using Chord = std::vector<Code>;

// Modifier codes. fn counts as a modifier everywhere.
inline constexpr Code kShift = 16;
inline constexpr Code kControl = 17;
inline constexpr Code kOption = 18;
inline constexpr Code kCommand = 91;
inline constexpr Code kFn = 255;
// Side-specific modifier codes, which only physical keys carry.
inline constexpr Code kRightCommand = 92;
inline constexpr Code kLeftShift = 160;
inline constexpr Code kRightShift = 161;
inline constexpr Code kLeftControl = 162;
inline constexpr Code kRightControl = 163;
inline constexpr Code kLeftOption = 164;
inline constexpr Code kRightOption = 165;
// Keys with no chord code map above this, so no chord ever contains them.
inline constexpr Code kUnmappedBase = 4096;

inline constexpr std::string_view kInvalidShortcut = "Invalid shortcut.";
inline constexpr std::string_view kKeyNeedsModifier = "Use Ctrl, Alt, Shift or Super with a key.";
inline constexpr std::string_view kUnsupportedKey = "Use a letter, digit, F1–F20, Space, Escape or Backspace.";
inline constexpr std::string_view kDuplicateModifier = "Duplicate modifier.";
inline constexpr std::string_view kNeedsModifiers =
    "Use at least two modifiers, or one with a key. A bare Super or Alt cannot be a shortcut.";

// The chord of a shortcut text, or the one message that says what is wrong with it.
std::expected<Chord, std::string> keys(std::string_view text);

// The modifier code of an upper-cased, trimmed part ("CMD", "⌥", "GLOBE"...), or none.
std::optional<Code> modifier(std::string_view part);

// The code a chord names for a physical code: either side's modifier key stands for the modifier.
Code generic(Code physical);

// Every plus-separated part, trimmed and upper-cased, is a modifier name.
bool modifier_only(std::string_view text);
// Only the key hook can serve the text: a valid chord with fn, or modifiers only. Such a text is
// never registered as a global hotkey.
bool tap_only(std::string_view text);

}  // namespace shortcuts

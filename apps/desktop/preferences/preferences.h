// The desktop preferences the dictation shortcuts read (the recording and cancel shortcut texts
// and hold or toggle mode), and the shortcut texts as the global hotkeys to register for them.
// Preferences live in State/preferences.json; a missing file or key means the default, and keys
// other parts of the application keep there are left to them. Loading blocks on disk I/O; the rest
// is pure. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys/global_shortcuts.h"

namespace preferences {

inline constexpr std::string_view kFileName = "preferences.json";
inline constexpr std::string_view kUnreadable =
    "Preferences could not be read; fix or remove preferences.json in the State folder.";
// Registered instead of a recording chord that only the key hook can see (fn, or modifiers only),
// so the global-shortcut path still has a way to record.
inline constexpr std::string_view kFallbackRecording = "Ctrl+Shift+F9";

struct Preferences {
  std::string recording = "Fn";
  std::string cancel = "Ctrl+Shift+F10";
  bool toggle = false;  // false: hold to record
  // Where a dictation's text goes: "stop" (the application in front when the capture stopped, when
  // that was another one) or "start".
  std::string paste_into = "stop";
  bool preserve_clipboard = false;  // put the previous clipboard back after a paste
  bool private_clipboard = false;   // mark dictated text on the clipboard for password-aware tools
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The preferences of the data root, or kUnreadable.
std::expected<Preferences, std::string> load(const std::filesystem::path& root);

// The text as a global hotkey: the chord grammar's message first, then "Invalid shortcut." when
// the chord cannot be a hotkey (it uses fn, or has no key).
std::expected<platform::keys::Hotkey, std::string> shortcut(std::string_view text);
// The hotkey to register for a text: none when only the key hook can serve it.
std::expected<std::optional<platform::keys::Hotkey>, std::string> registered(std::string_view text);
// The hotkey to register for recording: the recording chord, or the fallback when the recording
// chord can only be tapped.
std::expected<std::optional<platform::keys::Hotkey>, std::string> recording_registration(const Preferences& p);

}  // namespace preferences

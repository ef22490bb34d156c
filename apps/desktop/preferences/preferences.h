// The desktop preferences: the recording and cancel shortcuts and how recording behaves, where
// dictated text goes and what the clipboard keeps, and how the floating panel shows. One record,
// stored whole in State/window-shell-preferences.json; before that file exists the two legacy
// files shortcuts.json and overlay.json are read (never written). Also the shortcut texts as the
// global hotkeys to register for them. Loading and writing block on disk I/O; the rest is pure.
// Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/document.h"
#include "platform/keys/global_shortcuts.h"

namespace preferences {

inline constexpr std::string_view kFileName = "window-shell-preferences.json";
inline constexpr std::string_view kDamagedSuffix = ".damaged";
inline constexpr std::string_view kLegacyShortcuts = "shortcuts.json";
inline constexpr std::string_view kLegacyOverlay = "overlay.json";

inline constexpr std::string_view kCannotRead = "Cannot read desktop preferences.";
inline constexpr std::string_view kInvalid = "Invalid desktop preferences.";
inline constexpr std::string_view kReservedFallback =
    "Ctrl+Shift+F9 is reserved for recording while the recording shortcut uses fn or only modifiers.";
inline constexpr std::string_view kCouldNotSave = "Could not save preferences. Previous settings retained.";

// Registered instead of a recording chord that only the key hook can see (fn, or modifiers only),
// so the global-shortcut path still has a way to record.
inline constexpr std::string_view kFallbackRecording = "Ctrl+Shift+F9";

// The panel's top-left corner in physical desktop pixels. Written and read as [x, y].
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// Custom panel colours, each "#" and six hex digits once validated. Read from an object with both
// keys or from a two-string array.
struct PanelColors {
  std::string background;
  std::string wave;
  friend bool operator==(const PanelColors&, const PanelColors&) = default;
};

// In the order of the JSON keys, which is also the order of the array form.
struct Preferences {
  std::string recording = "Fn";
  std::string cancel = "Ctrl+Shift+F10";
  bool toggle = false;  // false: hold to record
  // Where a dictation's text goes: "stop" (the application in front when the capture stopped, when
  // that was another one) or "start".
  std::string paste_into = "stop";
  bool preserve_clipboard = false;  // put the previous clipboard back after a paste
  bool private_clipboard = false;   // mark dictated text on the clipboard for password-aware tools
  std::string visibility = "recording";  // "recording", "always" or "off"
  std::string placement = "bottom";      // "bottom", "top" or "remembered"
  std::optional<Position> position = std::nullopt;  // where the panel was last dragged
  double scale = 1.0;
  bool reduced_motion = false;
  std::uint64_t completion_hold_ms = 1200;
  bool auto_dismiss = true;
  std::optional<PanelColors> panel_colors = std::nullopt;  // none: the panel theme's colours
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The record as compact JSON, all 14 keys in order: the file, the event payload, the answer.
std::string to_json(const Preferences& p);
// The record from its JSON read form (an object with any subset of the keys, or the array form), or
// a description of what is wrong for the log. Forms and types only: validate() judges the values.
std::expected<Preferences, std::string> from_json(std::string_view text);
std::expected<Preferences, std::string> from_value(const base::json::Value& value);

// "#" and six hex digits, either case.
bool opaque_hex(std::string_view text);

// The first failing check's sentence: kInvalid, kReservedFallback or a shortcut grammar sentence.
std::expected<void, std::string> validate(const Preferences& p);

// The preferences of the data root: the file, or without it the defaults with what the legacy files
// say; validated. A failure (kCannotRead, kInvalid or a validation sentence) leaves every file as it
// is.
std::expected<Preferences, std::string> load(const std::filesystem::path& root);

// Writes the record to the preferences file atomically. With `damaged`, a file that failed to load
// is first moved aside as the file name plus kDamagedSuffix, so the user's bytes survive the
// replacement. kCouldNotSave on failure, the old file then unchanged.
std::expected<void, std::string> write(const std::filesystem::path& root, const Preferences& p, bool damaged = false);

// The text as a global hotkey: the chord grammar's message first, then "Invalid shortcut." when
// the chord cannot be a hotkey (it uses fn, or has no key).
std::expected<platform::keys::Hotkey, std::string> shortcut(std::string_view text);
// The hotkey to register for a text: none when only the key hook can serve it, once the grammar has
// accepted it.
std::expected<std::optional<platform::keys::Hotkey>, std::string> registered(std::string_view text);
// The hotkey to register for recording: the recording chord, or the fallback when the recording
// chord can only be tapped.
std::expected<std::optional<platform::keys::Hotkey>, std::string> recording_registration(const Preferences& p);
// The recording hotkey then the cancel hotkey, each left out when absent.
std::expected<std::vector<platform::keys::Hotkey>, std::string> hotkey_set(const Preferences& p);

}  // namespace preferences

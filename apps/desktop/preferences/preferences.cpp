#include "apps/desktop/preferences/preferences.h"

#include <cerrno>

#include "apps/desktop/shortcuts/chord.h"
#include "base/fs/read.h"
#include "base/json/codec.h"
#include "base/log/log.h"
#include "base/result.h"

template <>
struct base::json::Record<preferences::Preferences> {
  using T = preferences::Preferences;
  static constexpr std::string_view name = "Preferences";
  // The file also holds preferences other parts of the application own.
  static constexpr bool skip_unknown = true;
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("recording", &T::recording, kDefaultWhenAbsent),
                                                 field("cancel", &T::cancel, kDefaultWhenAbsent),
                                                 field("toggle", &T::toggle, kDefaultWhenAbsent),
                                                 field("paste_into", &T::paste_into, kDefaultWhenAbsent),
                                                 field("preserve_clipboard", &T::preserve_clipboard, kDefaultWhenAbsent),
                                                 field("private_clipboard", &T::private_clipboard, kDefaultWhenAbsent));
};

namespace preferences {

std::expected<Preferences, std::string> load(const std::filesystem::path& root) {
  const auto path = root / "State" / kFileName;
  auto text = base::fs::read_file(path);
  if (!text) {
    if (text.error().code == ENOENT) return Preferences{};
    base::log::error("preferences: " + text.error().describe());
    return std::unexpected(std::string(kUnreadable));
  }
  auto read = base::json::read<Preferences>(*text);
  if (!read) {
    base::log::error("preferences: " + read.error().describe());
    return std::unexpected(std::string(kUnreadable));
  }
  return *read;
}

std::expected<platform::keys::Hotkey, std::string> shortcut(std::string_view text) {
  const auto chord = TRY(shortcuts::keys(text));
  platform::keys::Hotkey hotkey;
  bool has_key = false;
  for (auto code : chord) {
    switch (code) {
      case shortcuts::kShift: hotkey.modifiers |= platform::keys::kShift; break;
      case shortcuts::kControl: hotkey.modifiers |= platform::keys::kControl; break;
      case shortcuts::kOption: hotkey.modifiers |= platform::keys::kAlt; break;
      case shortcuts::kCommand: hotkey.modifiers |= platform::keys::kSuper; break;
      case shortcuts::kFn: return std::unexpected(std::string(shortcuts::kInvalidShortcut));
      default:
        hotkey.key = code;
        has_key = true;
    }
  }
  if (!has_key) return std::unexpected(std::string(shortcuts::kInvalidShortcut));
  return hotkey;
}

std::expected<std::optional<platform::keys::Hotkey>, std::string> registered(std::string_view text) {
  if (shortcuts::tap_only(text)) return std::nullopt;
  return TRY(shortcut(text));
}

std::expected<std::optional<platform::keys::Hotkey>, std::string> recording_registration(const Preferences& p) {
  if (shortcuts::tap_only(p.recording)) return TRY(shortcut(kFallbackRecording));
  return TRY(shortcut(p.recording));
}

}  // namespace preferences

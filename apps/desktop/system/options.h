// The system options: launch at login, the recording sounds and audio ducking, kept in
// State/system.json (`launch_at_login`, `sounds`, `duck_audio`, in that order). A missing key reads
// as false, an unknown key makes the file invalid, a missing file means every option off. Also
// where this process's login item lives and what it starts. Reading and writing block on disk I/O;
// any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/document.h"

namespace shell::system {

inline constexpr std::string_view kSettingsFile = "system.json";
inline constexpr std::string_view kDamagedSuffix = ".damaged";
inline constexpr std::string_view kCannotRead = "Cannot read system settings.";
inline constexpr std::string_view kInvalid = "Invalid system settings.";
inline constexpr std::string_view kCouldNotSave = "Could not save system settings. Previous settings retained.";

struct Settings {
  bool launch_at_login = false;  // as the login item says, never as the file says
  bool sounds = false;
  bool duck_audio = false;  // always false here
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The login item of this installation: an XDG autostart entry that starts `executable` with
// --autostart. Only an installed program in the default data root may have one.
struct Launcher {
  std::filesystem::path entry;  // $XDG_CONFIG_HOME/autostart/com.pellwick.dictate.desktop
  std::optional<std::filesystem::path> executable;  // none when the running program's path is unknown
  bool installed = false;     // started from the verified installed tree, not a build tree
  bool default_root = false;  // neither --user-root nor --probe
  bool carried_over = false;  // the data root moved from its legacy place in this start
};

std::string to_json(const Settings& s);
// The object form, as the page sends it; a description of what is wrong otherwise.
std::expected<Settings, std::string> from_value(const base::json::Value& value);
// The file as stored: none when it does not exist; kCannotRead or kInvalid (the cause logged).
std::expected<std::optional<Settings>, std::string> read(const std::filesystem::path& root);
// Writes the file atomically; with `damaged`, a file that failed to read is first set aside as
// system.json.damaged. kCouldNotSave on failure.
std::expected<void, std::string> write(const std::filesystem::path& root, const Settings& s, bool damaged = false);

}  // namespace shell::system

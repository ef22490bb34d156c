// The login item as an XDG autostart entry: a desktop entry in $XDG_CONFIG_HOME/autostart whose
// Exec line starts the installed program with --autostart. Blocks on disk I/O; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace shell::system {

inline constexpr std::string_view kEntryName = "com.pellwick.dictate.desktop";

// The states of the login-item service: no entry (0); our entry, naming this program and not
// turned off (1); waiting for approval (2), which an autostart entry never is; an entry turned off
// (Hidden, X-GNOME-Autostart-enabled=false) or naming another program (3).
enum class ItemStatus { not_registered = 0, enabled = 1, requires_approval = 2, not_found = 3 };

// The Exec line that starts `executable` at login, quoted as desktop entries quote arguments.
std::string exec_line(const std::filesystem::path& executable);
// The entry's state for `executable`.
ItemStatus status(const std::filesystem::path& entry, const std::filesystem::path& executable);
// Writes our entry (atomically, creating the autostart folder). The failure is logged.
std::expected<void, std::string> register_entry(const std::filesystem::path& entry,
                                                const std::filesystem::path& executable);
// Removes the entry; an absent one is already removed.
std::expected<void, std::string> unregister_entry(const std::filesystem::path& entry);

}  // namespace shell::system

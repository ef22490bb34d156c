// The system options as the application uses them: loaded into the shell state at set-up, changed
// by system_settings_save and the tray's switches, and the login item they drive. The login-item
// state is always asked of the autostart entry, never taken from the file. A refused change leaves
// the file, the shell state and the login item as they were. Main thread (the commands and the
// tray's switches); the entry and the file block briefly on disk I/O.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "apps/desktop/system/commands/autostart.h"
#include "apps/desktop/system/options.h"

namespace shell::system {

inline constexpr std::string_view kUnknownSetting = "Unknown system setting.";
// This platform has no per-application volumes to lower and restore.
inline constexpr std::string_view kDuck =
    "Audio ducking is unavailable on Linux: other apps do not expose restorable per-app session volumes.";
inline constexpr std::string_view kCustomFolder =
    "Launch at login is unavailable with a custom data folder. Open the installed Pellwick Ziduvid app normally.";
inline constexpr std::string_view kPathUnavailable = "Application path unavailable.";
inline constexpr std::string_view kNotInstalled = "Launch at login requires the installed Pellwick Ziduvid app.";
inline constexpr std::string_view kRegisterFailed =
    "The desktop could not register Pellwick Ziduvid to start at login. Keep the app installed and try again.";
inline constexpr std::string_view kRemoveFailed = "The desktop could not remove Pellwick Ziduvid from Autostart.";
inline constexpr std::string_view kNotApplied =
    "The desktop did not apply launch at login. Check the Autostart entries of your desktop's settings.";

// The login item's state now.
ItemStatus item_status(const Application& app);
// Registers or removes the login item; the state afterwards must be the wanted one.
std::expected<void, std::string> startup(Application& app, bool wanted);
// Writes the wanted options, changing the login item first when `change_item`; a failed write
// undoes that change. Duck audio on is always refused.
std::expected<void, std::string> save(Application& app, Settings wanted, bool change_item);

enum class Switch { sounds, launch_at_login, duck_audio };
// A tray switch: sounds or launch at login inverted, or duck audio turned on.
std::expected<void, std::string> update(Application& app, Switch which);

// Whether the system started this launch as a login item. An autostart entry says so itself with
// --autostart on the command line, so there is nothing to ask here.
bool launched_at_login();

// At set-up: the options into the shell state, with the login item's state (and, when the data
// root was just carried over and the file wants it, the item registered again). A file that cannot
// be used leaves the defaults in force; its sentence is returned for the user, and the next save
// sets the file aside.
std::optional<std::string> load(Application& app);

// system_settings_get and system_settings_save.
Operations operations(const std::shared_ptr<Application>& app);

}  // namespace shell::system

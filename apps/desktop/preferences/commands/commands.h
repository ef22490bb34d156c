// Changing the stored preferences: the main page's preferences_save, the tray's panel switch
// (update) and the drag of the panel (panel_moved). A change is written to the file before it is
// stored; a refused change leaves the record, the file and the registered hotkeys as they were.
// Every accepted change of preferences_save and update reaches the panel as "quillo-preferences".
// Main thread, like the global-shortcut facility the save drives.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/preferences/preferences.h"
#include "apps/desktop/shell/application.h"

namespace preferences::commands {

inline constexpr std::string_view kSettingsBusy = "Settings maintenance is busy.";
inline constexpr std::string_view kFinishRecording = "Finish recording before changing shortcuts.";
inline constexpr std::string_view kModeShortcut = "This shortcut belongs to a dictation mode. Change it in Modes first.";
inline constexpr std::string_view kInUse = "Shortcut is already in use. Previous settings retained.";
inline constexpr std::string_view kShortcutsInSettings = "Change recording shortcuts in Settings.";
inline constexpr std::string_view kDamagedTitle = "Settings";

// The save transaction after the window check: validation, the storage gate, the mode shortcuts,
// a running capture, the hotkey exchange (register the new, write, then let the old go), the key
// hook, the stored record, the panel and the event.
std::expected<void, std::string> save(shell::Application& app, Preferences next);

// Applies `change` to a copy of the stored record and stores it; a change that touches a shortcut
// text is refused. Takes neither the storage gate nor any hotkey.
std::expected<void, std::string> update(shell::Application& app, const std::function<void(Preferences&)>& change);

// The panel window moved to `at` (physical pixels): with placement "remembered" the position is
// stored and written at once, under the preferences lock; otherwise nothing. A failed write is
// only logged.
void panel_moved(shell::Application& app, Position at);

// preferences_get and preferences_save.
shell::Operations operations(const std::shared_ptr<shell::Application>& app);

}  // namespace preferences::commands

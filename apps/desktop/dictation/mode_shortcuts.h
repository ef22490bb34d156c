// Mode shortcuts: a global hotkey per dictation mode that starts a dictation in that mode, or stops
// the one running. The wanted set is computed from the modes and checked against the recording and
// cancel shortcuts, registered without leaving half of it behind, and swapped with a mode save in
// one step. Every failure leaves the registered hotkeys and the registered list as they were.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/api/cleanup/modes/records.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/preferences/preferences.h"
#include "apps/desktop/shell/application.h"
#include "platform/keys/global_shortcuts.h"

namespace shell::mode_shortcuts {

using List = std::vector<std::pair<platform::keys::Hotkey, std::string>>;  // (hotkey, mode id), in mode order

inline constexpr std::string_view kTitle = "Mode shortcuts";
inline constexpr std::string_view kNeedsKey = "Mode shortcuts need modifiers and a letter, number or function key.";
inline constexpr std::string_view kNotDistinct =
    "Each mode shortcut must be different from other modes and the main recording/cancel shortcuts.";
inline constexpr std::string_view kStartsWithMain =
    "A mode shortcut cannot start with the modifier-only recording/cancel shortcut. Choose different modifiers.";
inline constexpr std::string_view kTaken =
    "A mode shortcut is already used by another app. Previous settings are retained.";
inline constexpr std::string_view kSettingsBusy = "Settings maintenance is busy.";
inline constexpr std::string_view kFinishRecording = "Finish recording before changing mode shortcuts.";

// The mode hotkeys the settings ask for, or the message that refuses them. Pure.
std::expected<List, std::string> desired(const cleanup::modes::ModeSettings& settings,
                                         const preferences::Preferences& prefs);
// A modifier-only recording or cancel chord must not be the start of a mode hotkey. Pure.
std::expected<void, std::string> validate_main(const List& list, const preferences::Preferences& prefs);
// Registers each wanted hotkey not registered already; on a refusal, gives back what this call
// took. The hotkeys it registered.
std::expected<std::vector<platform::keys::Hotkey>, std::string> acquire(platform::keys::GlobalShortcuts& hotkeys,
                                                                        const List& current, const List& wanted);
// At set-up: registers the settings' mode hotkeys and keeps them as the registered list.
std::expected<void, std::string> initialize(Application& app, const cleanup::modes::ModeSettings& settings);
// Whether the hotkey is a registered mode shortcut; a press starts a dictation in its mode or stops
// the one running. Main thread; the press is worked on the dictation strand, the recorder asked on
// the runtime, and neither is waited for here.
bool handle(const std::shared_ptr<Application>& app, const platform::keys::Hotkey& hotkey, bool pressed);

// modes_save.
Operations operations(const std::shared_ptr<Application>& app);

}  // namespace shell::mode_shortcuts

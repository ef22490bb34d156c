// The body of the tray menu command: the menu closes first, for every id, then the id's effect
// runs; an id that does not parse does nothing more. Failures go to message dialogs, since the
// page that asked has already gone. Main thread; the slow effects go to Effects::background.
#pragma once

#include <memory>
#include <string_view>

#include "apps/desktop/tray/menu/effects.h"

namespace shell::tray {

inline constexpr std::string_view kTranscriptTitle = "Transcript";
inline constexpr std::string_view kDataFolderTitle = "Data folder";
inline constexpr std::string_view kApiKeyTitle = "API key";
inline constexpr std::string_view kSettingsTitle = "Settings";
inline constexpr std::string_view kMicrophoneTitle = "Microphone";
inline constexpr std::string_view kModeTitle = "Mode";

inline constexpr std::string_view kNotCurrent = "That transcript is no longer current. Copy it from history.";
inline constexpr std::string_view kCopyFailed =
    "Clipboard copy failed or changed during copy. The transcript is saved in history.";
inline constexpr std::string_view kSetupUnavailable = "Model setup unavailable.";
inline constexpr std::string_view kUnknownPreset = "Unknown language preset.";
inline constexpr std::string_view kSectionNotOpened =
    "Pellwick Ziduvid could not open that settings section. The window is open; choose the section from its sidebar.";
inline constexpr std::string_view kCopied = "Pellwick Ziduvid \u2014 transcript copied";

// `effects` is held by the background work it is handed, which is never joined.
void run(std::string_view id, const std::shared_ptr<Effects>& effects);

}  // namespace shell::tray

// list_microphones, select_microphone and microphone_prefer_built_in: thin bodies over the capture
// service, which owns the device list, the saved choice and the recording in progress, and
// serialises them. Task commands: each blocks for the capture worker's answer on the runtime.
#pragma once

#include <memory>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace microphones::commands {

inline constexpr std::string_view kListUnavailable = "Microphone list unavailable.";
inline constexpr std::string_view kSelectionUnavailable = "Microphone selection unavailable.";
inline constexpr std::string_view kSettingsUnavailable = "Microphone settings unavailable.";

shell::Operations operations(const std::shared_ptr<shell::Application>& app);

}  // namespace microphones::commands

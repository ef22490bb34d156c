// The setup guide's progress in State/onboarding.json (`completed_version`, an unsigned 32-bit
// version; a missing, unreadable or unknown-keyed file counts as 0) and its questions about the key
// hook. On X11 no permission gates the hook: "trusted" is whether the keyboard can be watched at
// all, and there is no settings pane to open. Main thread; the file blocks briefly on disk I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace shell::onboarding {

inline constexpr std::string_view kFile = "onboarding.json";
inline constexpr std::uint32_t kCurrentVersion = 1;
inline constexpr std::string_view kNotRecorded = "Could not record setup progress. The guide will open again next time.";

// The stored version, 0 when there is none that can be read.
std::uint32_t completed(const std::filesystem::path& root);

// onboarding_get, onboarding_save, accessibility_status and accessibility_open.
Operations operations(const std::shared_ptr<Application>& app);

}  // namespace shell::onboarding

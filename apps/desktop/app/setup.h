// The set-up step, once the event loop runs: the data lease, the shell state, the start-up
// reconciliation, the windows, and the background loops. Main thread; blocks on disk I/O and on
// the reconciliation while no window is shown yet.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/app/launch.h"
#include "apps/desktop/identity/identity.h"
#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::string_view kDataInUse = "Pellwick Ziduvid data is already in use.";
inline constexpr std::string_view kLeaseUnavailable =
    "Pellwick Ziduvid cannot lock its data folder; quit the previous Pellwick Ziduvid first.";
inline constexpr std::string_view kNotReconciled = "Cannot reconcile saved context.";
inline constexpr std::string_view kNoSavedJobs = "Cannot subscribe to saved jobs.";
inline constexpr std::string_view kSettingsTitle = "Settings";
inline constexpr std::string_view kSetupFailed =
    "Could not initialize Pellwick Ziduvid. Quit any other copy using this data folder, then reopen the installed app.";

// Runs the step; its failure sentence, which the caller turns into the exit of the set-up wrapper.
std::expected<void, std::string> setup(const std::shared_ptr<Application>& app, const Launch& launch);

}  // namespace shell

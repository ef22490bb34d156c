// The main page's `saved_attempts`: for every recording with transcription jobs, its last job (with
// that job's request) and its earlier ones, so the page's job tracker can restore what a previous
// run left. Runs as a task command; reads the API's job store.
#pragma once

#include <memory>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::string_view kSavedAttemptsUnavailable = "Saved attempts unavailable.";
inline constexpr std::string_view kCouldNotRestoreAttempts = "Could not restore saved attempts.";

Operations saved_attempts_operations(std::shared_ptr<Application> app);

}  // namespace shell

// Keeping the pages and the native side in step while the application runs: the main page's load
// resets all dictation state, window events keep the main window and the panel alive, job changes
// and the recorder's status reach the main page. Handlers run on the main thread and never block
// on the recorder; the loops run on threads of their own.
#pragma once

#include <memory>
#include <string_view>

#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr auto kStatusPeriod = std::chrono::milliseconds(100);

// The main page starts loading: a reloaded page inherits no half-finished session. Main thread.
void page_load_started(const std::shared_ptr<Application>& app, std::string_view label);
// A page's web process ended; the panel's watchdog loads it again at once.
void page_ended(const std::shared_ptr<Application>& app, std::string_view label);

// True keeps the window from closing. Main thread.
bool window_event(const std::shared_ptr<Application>& app, std::string_view label,
                  const platform::shell::WindowEvent& event);

// Every 100 ms: the recorder's status and the active session's job to the main page. While a quit
// or an installation is under way it sends nothing, and it carries on once that is abandoned.
// Runs until the application's loops are stopped.
void start_status_loop(Application& app);

// Every changed job to the main page, as the job store publishes it.
void start_job_forwarder(Application& app);

// One pass of the status loop (for tests).
void status_pass(Application& app);

}  // namespace shell

// The floating panel as the application runs it: its window, the watchdog that keeps it on screen
// and its page answering, the recovery records, its size and place, the toned notices, and the
// panel page's one command, overlay_action. The main window's own commands (window_command,
// window_state, preferences_theme) sit beside it, since they share the placement rules.
//
// Threads: create, create_concealed, loading, ended, restore, position, pointer_moved_monitor and
// the commands on the main thread;
// visibility, acknowledge, record and watchdog_pass on any thread (the pass posts its window work to
// the main thread).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/panel/recovery.h"
#include "apps/desktop/preferences/preferences.h"
#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::string_view kInvalidAction = "Invalid action.";
inline constexpr std::string_view kInvalidWindowCommand = "Invalid window command.";
inline constexpr auto kWatchdogPeriod = std::chrono::seconds(2);

// The wanted visibility of `snapshot` now.
bool panel_shown(Application& app, const base::json::Value& snapshot);

// The panel's notices (toned_notice and overlay_visibility) over the application's state.
std::shared_ptr<Notices> panel_notices(const std::shared_ptr<Application>& app);

// The application's place_panel: position on the main thread, for the record it is given.
std::function<void(const preferences::Preferences&)> panel_placement(const std::shared_ptr<Application>& app);

// Sizes the panel by the scale preference and places it on the monitor under the pointer; with
// visibility "off" also hides it. Window-shell failures are ignored. Main thread.
void position(Application& app, const preferences::Preferences& p);
// The pointer is on another monitor than the panel (and not over the panel). Main thread.
bool pointer_moved_monitor(Application& app);
// The status loop's step: unless the panel is off, places it again once the pointer has gone to
// another monitor, so that it shows where the user is looking. Main thread.
void follow_pointer(Application& app);

namespace panel_recovery {

// The watchdog: "watchdog_started", then a pass every two seconds or when woken, until the
// application's loops stop. While a quit or an installation is under way it only waits, and it
// carries on once that is abandoned.
void start(Application& app);
// One pass (for tests and the loop).
void watchdog_pass(Application& app);
// The health accounting of a new wish; wakes the watchdog when the wish changed.
void visibility(Application& app, bool wanted);
// Whether the panel is wanted on screen, as the shows and hides last said. Any thread.
bool wanted(Application& app);
void acknowledge(Application& app, std::uint64_t nonce);
// create, with the window concealed until its page tells it has drawn a state it was sent. Main
// thread.
std::expected<void, std::string> create_concealed(Application& app);
// The panel's page began to load; its process ended (the watchdog is woken to load it again).
// Either way the window is concealed until the page that comes tells it has drawn. Main thread.
void loading(Application& app);
void ended(Application& app);
// The tray's restore row: the panel window destroyed, to be made again by the next pass.
void restore(Application& app);
void record(Application& app, std::string_view reason, bool accepted,
            const std::optional<Missed>& missed = std::nullopt);

}  // namespace panel_recovery

// overlay_action, window_command, window_state and preferences_theme.
Operations panel_operations(const std::shared_ptr<Application>& app);
// test_end_panel_page: the panel's page ends its own web process, as a crash would, so that a
// test run can watch the watchdog bring it back. Given only to a run with a test page script.
Operations panel_test_operations(const std::shared_ptr<Application>& app);

}  // namespace shell

// Probe mode: a self-check of an installed application, run with --probe and a folder that is the
// data root of the run. A thread started by the set-up step evaluates the compiled-in self-check
// script in the main page; the script reports its checks through `probe_result`, which writes them
// to probe.json and ends the process with 0 (every check passed) or 1. A script that never reports
// leaves the thread to end the process with 2. Beside it, the overlay probe (system.h) shows the
// floating panel and records whether it appeared without taking the focus; its two steps are here.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace shell::probe {

inline constexpr std::string_view kDisabled = "Probe disabled.";
inline constexpr std::string_view kReplayDisabled = "Replay probe disabled.";
inline constexpr std::string_view kNotStarted = "Could not start the probe.";
inline constexpr std::string_view kResultFile = "probe.json";
inline constexpr std::size_t kMaxResults = 16;
inline constexpr std::chrono::seconds kScriptDelay{2};
inline constexpr std::chrono::seconds kResultWait{40};
// The status of a probe run that produced no result in time (and of a failed start).
inline constexpr int kNoResult = 2;

// The self-check script, as compiled in.
std::string_view script();

// `probe_result`, `dictation_probe_command` and `dictation_probe_receipt`. Main thread.
Operations operations(const std::shared_ptr<Application>& app);

// Starts the self-check thread among the application's loops: after kScriptDelay it evaluates the
// script in the main page, after kResultWait more it ends the process with kNoResult. Stopped and
// joined with the loops. kNotStarted when the thread cannot be made. Main thread.
std::expected<void, std::string> start_self_check(Application& app);

// The overlay probe's first step: the frontmost application's process id (none when nothing is in
// front), after showing the floating panel. Main thread.
std::optional<std::int32_t> overlay_shown(Application& app);

// What the second step decides from what it read. `focused` and `visible` are none when their
// query failed, which counts as focused and as not visible.
struct OverlayReading {
  std::optional<std::int32_t> before;  // the first step's answer
  std::optional<std::int32_t> now;     // the frontmost process id read again
  std::int32_t own = 0;                // this process's id
  std::optional<bool> focused;
  std::optional<bool> visible;
};
// The panel's visibility when it appeared without this process becoming the frontmost
// application, without the frontmost application changing and without the panel taking the
// focus; false otherwise.
bool overlay_visible(const OverlayReading& reading);

// The second step: reads again, hides the panel and answers overlay_visible. Main thread.
bool overlay_checked(Application& app, std::optional<std::int32_t> before);

}  // namespace shell::probe

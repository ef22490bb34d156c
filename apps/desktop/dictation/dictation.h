// Dictation dispatch and the session relay. The native side never starts the recorder itself: a
// start, stop or cancel (from the key hook, a global hotkey, the tray, the panel or a mode shortcut)
// becomes one "quillo-command" for the main page's session owner, with the checks, identifiers,
// notices and latency marks that go with it. The relay takes the main page's session messages,
// keeps its last snapshot for the native side and forwards every message to the panel.
//
// Every dispatch and every relay update runs on the dictation strand (Shell::dictation), which owns
// the dispatch state. dispatch_full and the command bodies hand their work to the strand and return
// at once, so no caller (the key hook, the main thread) ever waits for it; on the strand the storage
// gate is only tried. The command bodies run on the main thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"

namespace shell {

using Target = std::pair<std::string, std::string>;  // (epoch, session id)

inline constexpr auto kDispatchNoticeHold = std::chrono::milliseconds(2200);
inline constexpr auto kPressCountsFor = std::chrono::seconds(2);
// A start asked for before the main page could take it waits this long for the page, or for as long
// as its chord is held; then the user is told to press again instead of a recording starting out
// of the blue, long after the press.
inline constexpr auto kEarlyStartWaits = std::chrono::seconds(2);
inline constexpr std::string_view kBusy = "Busy";
inline constexpr std::string_view kStarting = "Starting";
inline constexpr std::string_view kGateBusyDetail =
    "Pellwick Ziduvid is finishing a settings or history change. Press the shortcut again in a moment.";
inline constexpr std::string_view kReloadingDetail =
    "Pellwick Ziduvid is reloading after clearing history. Press the shortcut again in a moment.";
inline constexpr std::string_view kStartingDetail =
    "Pellwick Ziduvid is still starting. Press the shortcut again in a moment.";
inline constexpr std::string_view kRefusedDetail =
    "Pellwick Ziduvid could not start a new dictation yet. Press the shortcut again in a moment.";
inline constexpr std::string_view kInvalidSessionEvent = "Invalid session event.";

// The job a session snapshot names while it is queued or being transcribed.
std::optional<base::Uuid> job_in_progress(const base::json::Value& snapshot);

// The (epoch, session) a stop or cancel goes to: none when either is missing, or when an expected
// target is given and differs.
std::optional<Target> command_target(const std::optional<Target>& expected, const std::optional<std::string>& epoch,
                                     const std::optional<std::string>& session);

// `action` is "start", "stop" or "cancel"; `mode` (a mode id) only with "start". Refusals are
// silent or a notice, never an error. A start before the main page's first state is held and sent
// once that state arrives; a stop before it takes the start back with the "Starting" notice. Queues the dispatch on the strand; never blocks; any thread.
// The strand is joined before the application goes, so its tasks may use `app`.
void dispatch_full(Application& app, std::string_view action, const std::optional<Target>& expected = std::nullopt,
                   const std::optional<std::string>& mode = std::nullopt);
// The same dispatch, run now: on the strand only, with the state it owns.
void dispatch_on_strand(Application& app, DictationState& state, std::string_view action,
                        const std::optional<Target>& expected = std::nullopt,
                        const std::optional<std::string>& mode = std::nullopt);

// session_event, session_waiting and session_refused.
Operations dictation_operations(const std::shared_ptr<Application>& app);

}  // namespace shell

// The recording and cancel shortcuts: the edge function that the key hook and the global-hotkey
// path share (hold or toggle, the "quillo-hotkey" events, the dispatch), the handler of every
// global hotkey, and the start of the key hook and the hotkey registrations at set-up.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "apps/desktop/shell/application.h"

namespace shell {

inline constexpr std::string_view kShortcutsTitle = "Recording shortcuts";
inline constexpr std::string_view kShortcutTaken =
    "A recording shortcut is already in use. Change it in Settings; Record and Stop remain available.";

// A press or release of the recording chord (`cancel` false) or the cancel chord, at `at`. Handed
// to the dictation strand, which decides hold or toggle and dispatches; never waits. Any thread (the
// key hook's consumer thread, the main thread).
void shortcut_event_at(const std::shared_ptr<Application>& app, bool cancel, bool pressed,
                       base::Clock::Instant at);

// A registered global hotkey was pressed or released. Main thread.
void global_shortcut(const std::shared_ptr<Application>& app, const platform::keys::Hotkey& hotkey, bool pressed);

// Starts the key hook with the preferences' chords (once), then registers the recording and cancel
// hotkeys; a registration that fails shows a dialog and the rest goes on. The failure is a
// shortcut text that cannot be registered. Main thread.
std::expected<void, std::string> start_shortcuts(const std::shared_ptr<Application>& app);

}  // namespace shell

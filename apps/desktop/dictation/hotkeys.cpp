#include "apps/desktop/dictation/hotkeys.h"

#include "apps/desktop/dictation/dictation.h"
#include "apps/desktop/dictation/mode_shortcuts.h"
#include "apps/desktop/ipc/records.h"
#include "base/log/log.h"
#include "base/result.h"

namespace shell {
namespace {

void hotkey_edge(Application& app, std::string_view chord, bool pressed) {
  (void)records::emit(app.windows, records::HotkeyEdge{std::string(chord), pressed});
}

void fn_capture(Application& app, const DictationState& d, const shortcuts::FnCapture& fn) {
  if (!d.capturing_shortcut) return;
  // Only the focused main window is capturing a shortcut from the keyboard; the focus is asked on
  // the main thread, and a query that fails counts as no focus.
  (void)app.windows.post([windows = app.windows, record = records::FnCapture{.alt = fn.alt, .ctrl = fn.ctrl,
                                                                             .meta = fn.meta, .pressed = fn.pressed,
                                                                             .shift = fn.shift}] {
    if (windows.has_focus("main").value_or(false)) (void)records::emit(windows, record);
  });
}

bool is_active_or_requesting(const std::optional<base::json::Value>& snapshot) {
  if (!snapshot || !snapshot->is_object()) return false;
  auto it = snapshot->find("state");
  return it != snapshot->end() && it->is_string() && (*it == "capturing" || *it == "requesting");
}

// The edge, on the strand: hold or toggle decided from one state.
void shortcut_event_on_strand(Application& app, DictationState& d, bool cancel, bool pressed,
                              base::Clock::Instant at) {
  if (d.capturing_shortcut) return;
  if (cancel) {
    if (!pressed) return;
    hotkey_edge(app, "cancel", true);
    dispatch_on_strand(app, d, "cancel");
    return;
  }
  const auto prefs = app.state->preferences.get();
  if (!pressed) {
    d.held = false;
    hotkey_edge(app, "recording", false);
    if (prefs.toggle) return;
    if (auto target = std::exchange(d.hold_target, std::nullopt)) dispatch_on_strand(app, d, "stop", *target);
    else if (d.early_start) dispatch_on_strand(app, d, "stop");
    return;
  }
  // Two paths (the key hook and a global hotkey) may see the same press: one start.
  if (std::exchange(d.held, true)) return;
  d.press_instant = at;
  hotkey_edge(app, "recording", true);
  std::string_view action = "start";
  if (prefs.toggle) {
    if (d.pending_start || d.early_start) action = "stop";
    else if (is_active_or_requesting(d.last_snapshot)) action = "stop";
  }
  dispatch_on_strand(app, d, action);
}

}  // namespace

void shortcut_event_at(const std::shared_ptr<Application>& app, bool cancel, bool pressed, base::Clock::Instant at) {
  // Handed over, never waited for: the key hook's thread is free for the next keys at once.
  (void)app->state->dictation.post([&app = *app, cancel, pressed, at](DictationState& d) {
    shortcut_event_on_strand(app, d, cancel, pressed, at);
  });
}

void global_shortcut(const std::shared_ptr<Application>& app, const platform::keys::Hotkey& hotkey, bool pressed) {
  if (mode_shortcuts::handle(app, hotkey, pressed)) return;
  const auto prefs = app->state->preferences.get();
  auto cancel_key = preferences::shortcut(prefs.cancel);
  const bool cancel = cancel_key && *cancel_key == hotkey;
  // The key hook serves a chord it can see itself. A hotkey it cannot see (the fallback registered
  // for a recording chord made of fn, which most X keyboards never report) is served here.
  if (app->hook && app->hook->active()) {
    auto seen = cancel ? cancel_key : preferences::shortcut(prefs.recording);
    if (seen && *seen == hotkey) return;
  }
  shortcut_event_at(app, cancel, pressed, app->clock->now());
}

std::expected<void, std::string> start_shortcuts(const std::shared_ptr<Application>& app) {
  const auto prefs = app->state->preferences.get();
  if (app->keyboard && !app->hook) {
    std::weak_ptr<Application> weak = app;
    shortcuts::HookCallbacks callbacks;
    callbacks.quitting = [state = app->state] { return state->quitting.load(std::memory_order_acquire); };
    // Asked once per watch the tap opens, never per key; the strand waits for no one.
    callbacks.held = [state = app->state] {
      return state->dictation.ask([](DictationState& d) { return d.held; }).value_or(false);
    };
    callbacks.edge = [weak](const shortcuts::Edge& e) {
      if (auto locked = weak.lock()) shortcut_event_at(locked, e.chord == shortcuts::Which::cancel, e.pressed, e.at);
    };
    callbacks.fn_capture = [weak](const shortcuts::FnCapture& fn) {
      if (auto locked = weak.lock()) {
        (void)locked->state->dictation.post([&app = *locked, fn](DictationState& d) { fn_capture(app, d, fn); });
      }
    };
    app->hook = std::make_unique<shortcuts::Hook>(app->keyboard, app->clock, std::move(callbacks), prefs.recording,
                                                  prefs.cancel);
    app->state->quitting_begun.set(app->hook->waker());
  }
  const auto recording = TRY(preferences::recording_registration(prefs));
  const auto cancel = TRY(preferences::registered(prefs.cancel));
  if (!app->hotkeys) return {};
  for (const auto& hotkey : {recording, cancel}) {
    if (!hotkey) continue;
    if (auto done = app->hotkeys->register_hotkey(*hotkey); !done) {
      base::log::error("recording shortcut: " + done.error());
      if (app->message) app->message(std::string(kShortcutsTitle), std::string(kShortcutTaken));
    }
  }
  return {};
}

}  // namespace shell

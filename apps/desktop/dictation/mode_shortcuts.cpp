/*
 * Turns the shortcuts in the mode settings into global hotkeys and answers their presses.
 * `desired` computes and checks the list, `acquire` registers what is new in it, and
 * `registered_mode_shortcuts` keeps the result, which `handle` searches on a press. A save takes
 * new hotkeys before it writes and drops old ones only afterwards, so a refused write can be
 * undone. A press goes to the dictation strand, from there to the runtime for the recorder's
 * status, and back to the strand to start or stop.
 */
#include "apps/desktop/dictation/mode_shortcuts.h"

#include <algorithm>

#include "apps/desktop/dictation/dictation.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/shortcuts/chord.h"
#include "base/json/codec.h"
#include "base/log/log.h"
#include "base/result.h"

namespace shell::mode_shortcuts {
namespace {

using platform::keys::Hotkey;
using Json = base::json::Value;

// Compares the hotkey and ignores the mode id, so a hotkey that moves to another mode counts as
// present and is not registered a second time.
bool contains(const List& list, const Hotkey& hotkey) {
  return std::any_of(list.begin(), list.end(), [&](const auto& pair) { return pair.first == hotkey; });
}

// Codes without a platform flag add nothing: Ctrl+Alt gives kControl | kAlt, while Fn alone gives
// 0.
std::uint32_t modifier_bits(const shortcuts::Chord& chord) {
  std::uint32_t bits = 0;
  for (auto code : chord) {
    if (code == shortcuts::kShift) bits |= platform::keys::kShift;
    if (code == shortcuts::kControl) bits |= platform::keys::kControl;
    if (code == shortcuts::kOption) bits |= platform::keys::kAlt;
    if (code == shortcuts::kCommand) bits |= platform::keys::kSuper;
  }
  return bits;
}

void release(platform::keys::GlobalShortcuts& hotkeys, const std::vector<Hotkey>& taken) {
  for (const auto& hotkey : taken) hotkeys.unregister(hotkey);
}

// A recording runs or is about to: the capture service is asked, which may wait for its worker.
std::expected<bool, std::string> recording_now(Application& app) {
  auto status = app.state->capture.status();
  if (!status) return std::unexpected(status.error());
  // The status covers a recording that already runs; the pending start covers the gap before the
  // recorder becomes active.
  if (status->active) return true;
  return app.state->dictation.ask([](DictationState& d) { return d.pending_start.has_value(); }).value_or(false);
}

Answer modes_save(Application& app, const security::Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  auto& state = *app.state;
  // Held until the function returns, so checking, saving and swapping happen under one permit. A
  // save that finds the gate taken is refused, not queued.
  auto permit = state.storage.try_enter();
  if (!permit) return std::unexpected(std::string(kSettingsBusy));
  const auto call = TRY(records::read<records::ModesSave>(args));
  auto settings = TRY(records::read_nested<cleanup::modes::ModeSettings>("modes_save", "settings", call.settings));
  const auto wanted = TRY(desired(settings, state.preferences.get()));
  const auto current = state.registered_mode_shortcuts.get();
  // Equal sizes plus every wanted pair found means the same set, because hotkeys within a list are
  // distinct. Order does not count, but moving a hotkey from one mode to another does.
  const bool changes = wanted.size() != current.size() ||
                       std::any_of(wanted.begin(), wanted.end(), [&](const auto& pair) {
                         return std::find(current.begin(), current.end(), pair) == current.end();
                       });
  // The recorder is asked only when shortcuts change, so renaming a mode neither waits for it nor
  // is refused during a recording.
  if (changes) {
    if (TRY(recording_now(app))) return std::unexpected(std::string(kFinishRecording));
  }
  // Fetched before any hotkey is taken, so a failure here leaves nothing to give back.
  auto modes = app.service->modes();
  if (!modes) return std::unexpected(modes.error().message);
  std::vector<Hotkey> taken;
  if (app.hotkeys) taken = TRY(acquire(*app.hotkeys, current, wanted));
  auto saved = (*modes)->save(std::move(settings));
  if (!saved) {
    // Hotkeys that were registered before this call are not in `taken` and stay.
    if (app.hotkeys) release(*app.hotkeys, taken);
    return std::unexpected(saved.error().message);
  }
  // With K and J registered and J and L wanted, L was taken above, K is dropped here and J is
  // never touched.
  if (app.hotkeys) {
    for (const auto& [hotkey, mode] : current) {
      if (!contains(wanted, hotkey)) app.hotkeys->unregister(hotkey);
    }
  }
  // A hotkey that merely changed its mode takes effect here, since `handle` reads the mode id from
  // this list.
  state.registered_mode_shortcuts.set(wanted);
  return Json::parse(base::json::to_text(*saved));
}

}  // namespace

std::expected<List, std::string> desired(const cleanup::modes::ModeSettings& settings,
                                         const preferences::Preferences& prefs) {
  // A tap-only recording shortcut reserves the fallback hotkey in its place, so no mode may use
  // that one.
  const auto recording = shortcuts::tap_only(prefs.recording)
                             ? TRY(preferences::shortcut(preferences::kFallbackRecording))
                             : TRY(preferences::shortcut(prefs.recording));
  std::optional<Hotkey> cancel;
  if (shortcuts::tap_only(prefs.cancel)) {
    // Parsed only for its error. A tap-only cancel has no hotkey that a mode could collide with.
    TRY(shortcuts::keys(prefs.cancel));
  } else {
    cancel = TRY(preferences::shortcut(prefs.cancel));
  }
  List list;
  for (const auto& profile : settings.profiles) {
    if (!profile.shortcut) continue;
    const auto& text = *profile.shortcut;
    if (shortcuts::tap_only(text)) {
      // Text that is no valid chord gets the parser's own message; `kNeedsKey` is left for valid
      // chords without a key, such as Ctrl+Shift.
      TRY(shortcuts::keys(text));
      return std::unexpected(std::string(kNeedsKey));
    }
    const auto hotkey = TRY(preferences::shortcut(text));
    // Parsed hotkeys are compared, not their text, so "Ctrl+Alt+K" and "ctrl+alt+k" collide.
    if (hotkey == recording || (cancel && hotkey == *cancel) || contains(list, hotkey))
      return std::unexpected(std::string(kNotDistinct));
    list.emplace_back(hotkey, profile.id);
  }
  TRY(validate_main(list, prefs));
  return list;
}

std::expected<void, std::string> validate_main(const List& list, const preferences::Preferences& prefs) {
  for (const auto& text : {prefs.recording, prefs.cancel}) {
    if (!shortcuts::modifier_only(text)) continue;
    const auto chord = TRY(shortcuts::keys(text));
    // Fn has no modifier flag. Fn alone would give 0 bits, and the test below would then refuse
    // every mode hotkey.
    if (std::find(chord.begin(), chord.end(), shortcuts::kFn) != chord.end()) continue;
    const auto bits = modifier_bits(chord);
    for (const auto& [hotkey, mode] : list) {
      // Refused when all of the chord's modifiers are in the hotkey. For Ctrl+Alt that means
      // Ctrl+Alt+K and Ctrl+Alt+Shift+K, but not Ctrl+Shift+K, which shares only Ctrl.
      if ((hotkey.modifiers & bits) == bits) return std::unexpected(std::string(kStartsWithMain));
    }
  }
  return {};
}

std::expected<std::vector<Hotkey>, std::string> acquire(platform::keys::GlobalShortcuts& hotkeys, const List& current,
                                                        const List& wanted) {
  std::vector<Hotkey> taken;
  for (const auto& [hotkey, mode] : wanted) {
    if (contains(current, hotkey)) continue;
    if (auto done = hotkeys.register_hotkey(hotkey); !done) {
      // The platform's reason goes to the log alone; the caller gets a fixed sentence.
      base::log::error("mode shortcut: " + done.error());
      release(hotkeys, taken);
      return std::unexpected(std::string(kTaken));
    }
    taken.push_back(hotkey);
  }
  return taken;
}

// The list is set last, so a refusal by either step before it leaves it unchanged. Without a
// hotkey registry the list is still kept.
std::expected<void, std::string> initialize(Application& app, const cleanup::modes::ModeSettings& settings) {
  const auto wanted = TRY(desired(settings, app.state->preferences.get()));
  if (app.hotkeys) TRY(acquire(*app.hotkeys, {}, wanted));
  app.state->registered_mode_shortcuts.set(wanted);
  return {};
}

bool handle(const std::shared_ptr<Application>& app, const Hotkey& hotkey, bool pressed) {
  auto& state = *app->state;
  const auto registered = state.registered_mode_shortcuts.get();
  auto it = std::find_if(registered.begin(), registered.end(), [&](const auto& pair) { return pair.first == hotkey; });
  if (it == registered.end()) return false;
  (void)state.dictation.post([weak = std::weak_ptr<Application>(app), hotkey, pressed,
                              mode = it->second](DictationState& d) {
    // Without this the next press would be taken for a key repeat and ignored.
    if (!pressed) {
      std::erase(d.held_mode_shortcuts, hotkey);
      return;
    }
    // While a shortcut is being captured the press is dropped, and it is not marked as held
    // either.
    if (d.capturing_shortcut) return;
    if (std::find(d.held_mode_shortcuts.begin(), d.held_mode_shortcuts.end(), hotkey) != d.held_mode_shortcuts.end())
      return;
    d.held_mode_shortcuts.push_back(hotkey);
    // The queued work holds only a weak pointer, so it does not keep the application alive and
    // ends quietly once it is gone.
    auto locked = weak.lock();
    if (!locked) return;
    // The recorder's status waits for its worker, which may be busy for a while: asked on the
    // runtime so neither the main thread (windows, IPC) nor the strand (every other shortcut)
    // stalls behind it. The answer comes back to the strand, where the pending start is read.
    locked->runtime->post([weak, mode](std::stop_token) {
      auto owner = weak.lock();
      if (!owner) return;
      auto status = owner->state->capture.status();
      // A status that cannot be read counts as not recording, which leaves the choice to the
      // pending start.
      const bool recording = status && status->active;
      (void)owner->state->dictation.post([&app = *owner, recording, mode](DictationState& now) {
        // A second press before the recorder is active therefore stops the pending session and
        // does not start another.
        if (recording || now.pending_start) {
          dispatch_on_strand(app, now, "stop");
        } else {
          dispatch_on_strand(app, now, "start", std::nullopt, mode);
        }
      });
    });
  });
  return true;
}

Operations operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["modes_save"] = [app](const security::Caller& c, const Json& a) { return modes_save(*app, c, a); };
  return ops;
}

}  // namespace shell::mode_shortcuts

#include "apps/desktop/preferences/commands/commands.h"

#include <algorithm>

#include "apps/desktop/dictation/mode_shortcuts.h"
#include "apps/desktop/ipc/records.h"
#include "base/log/log.h"
#include "base/result.h"

namespace shell::records {
// The whole record, in its written form, to the panel.
struct PreferencesChanged {};
template <>
struct Event<PreferencesChanged> {
  static constexpr std::string_view name = "quillo-preferences", window = "overlay", record = "preferences";
};
}  // namespace shell::records

namespace preferences::commands {
namespace {

using platform::keys::Hotkey;
using Json = base::json::Value;
using Event = shell::records::Event<shell::records::PreferencesChanged>;

bool contains(const std::vector<Hotkey>& set, const Hotkey& hotkey) {
  return std::find(set.begin(), set.end(), hotkey) != set.end();
}

void release(shell::Application& app, const std::vector<Hotkey>& taken) {
  if (!app.hotkeys) return;
  for (const auto& hotkey : taken) app.hotkeys->unregister(hotkey);
}

// Writes through the damaged-file rule: the first write after a failed load sets the file aside.
std::expected<void, std::string> write_file(shell::Application& app, const Preferences& p) {
  auto& state = *app.state;
  const bool damaged = state.preferences_damaged.load();
  TRY(write(app.root, p, damaged));
  if (damaged) state.preferences_damaged.store(false);
  return {};
}

void publish(shell::Application& app, const Preferences& p) {
  // The panel follows the new record at once: switched off it goes, a new scale or placement
  // applies now rather than at the next start.
  if (app.place_panel) app.place_panel(p);
  (void)app.windows.emit(Event::window, Event::name, to_json(p));
}

}  // namespace

std::expected<void, std::string> save(shell::Application& app, Preferences next) {
  auto& state = *app.state;
  TRY(validate(next));
  auto permit = state.storage.try_enter();
  if (!permit) return std::unexpected(std::string(kSettingsBusy));

  const auto modes = state.registered_mode_shortcuts.get();
  TRY(shell::mode_shortcuts::validate_main(modes, next));

  const auto old = state.preferences.get();
  if (next.recording != old.recording || next.cancel != old.cancel) {
    const auto status = TRY(state.capture.status());
    const bool pending = state.dictation.ask([](shell::DictationState& d) { return d.pending_start.has_value(); })
                             .value_or(false);
    if (status.active || pending) return std::unexpected(std::string(kFinishRecording));
  }

  if (!next.position) next.position = old.position;
  if (!next.position) {
    if (auto frame = app.windows.window_frame("overlay")) next.position = Position{frame->x, frame->y};
  }

  // Register before unregister: the user is never left without a shortcut that works.
  const auto old_set = TRY(hotkey_set(old));
  const auto new_set = TRY(hotkey_set(next));
  for (const auto& hotkey : new_set) {
    const bool a_mode_has_it = std::any_of(modes.begin(), modes.end(), [&](const auto& m) { return m.first == hotkey; });
    if (a_mode_has_it) return std::unexpected(std::string(kModeShortcut));
  }
  std::vector<Hotkey> taken;
  for (const auto& hotkey : new_set) {
    if (contains(old_set, hotkey) || !app.hotkeys) continue;
    if (auto done = app.hotkeys->register_hotkey(hotkey); !done) {
      base::log::error("preferences: " + done.error());
      release(app, taken);
      return std::unexpected(std::string(kInUse));
    }
    taken.push_back(hotkey);
  }
  if (auto written = write_file(app, next); !written) {
    release(app, taken);
    return std::unexpected(std::move(written).error());
  }
  std::vector<Hotkey> gone;
  for (const auto& hotkey : old_set)
    if (!contains(new_set, hotkey)) gone.push_back(hotkey);
  release(app, gone);

  if (app.hook) app.hook->configure(next.recording, next.cancel);
  state.preferences.set(next);
  publish(app, next);
  return {};
}

std::expected<void, std::string> update(shell::Application& app, const std::function<void(Preferences&)>& change) {
  auto& state = *app.state;
  const auto old = state.preferences.get();
  auto next = old;
  change(next);
  TRY(validate(next));
  if (next.recording != old.recording || next.cancel != old.cancel)
    return std::unexpected(std::string(kShortcutsInSettings));
  TRY(write_file(app, next));
  state.preferences.set(next);
  publish(app, next);
  return {};
}

void panel_moved(shell::Application& app, Position at) {
  // Under the lock across the write, so that a save never interleaves with a drag's write.
  app.state->preferences.with([&](Preferences& p) {
    if (p.placement != "remembered") return;
    p.position = at;
    (void)write_file(app, p);
  });
}

shell::Operations operations(const std::shared_ptr<shell::Application>& app) {
  shell::Operations ops;
  ops["preferences_get"] = [app](const shell::security::Caller& c, const Json&) -> shell::Answer {
    TRY(shell::security::window_only(c, "main"));
    return shell::AnswerValue::parse(to_json(app->state->preferences.get()));
  };
  ops["preferences_save"] = [app](const shell::security::Caller& c, const Json& args) -> shell::Answer {
    // The record's own reader judges the argument, in either of its forms, before the command runs.
    auto next = from_value(args.at("preferences"));
    if (!next)
      return std::unexpected(
          fmt::format("invalid args `preferences` for command `preferences_save`: {}", next.error()));
    TRY(shell::security::window_only(c, "main"));
    TRY(save(*app, std::move(*next)));
    return nullptr;
  };
  return ops;
}

}  // namespace preferences::commands

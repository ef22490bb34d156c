#include "apps/desktop/tray/system.h"

#include <system_error>

#include <fmt/format.h>

#include "apps/desktop/probe/probe.h"
#include "apps/desktop/storage/atomic_json.h"
#include "apps/desktop/tray/tray.h"
#include "base/log/log.h"

namespace shell::system {
namespace {

// Runs `step` on the main thread and waits for its answer at most kOverlayAnswer; none when it
// did not come (or the wait was stopped).
template <class T>
std::optional<T> on_main(Application& app, std::move_only_function<T()> step, std::stop_token stop) {
  std::optional<T> value;
  const base::runtime::Deadline until{*app.clock, app.clock->now() + kOverlayAnswer, std::move(stop)};
  auto ran = app.windows.post_and_wait([&] { value = step(); }, until);
  if (!ran) return std::nullopt;
  return value;
}

}  // namespace

void recording(Application& app, bool on, bool effects) {
  tray::recording(app, on);
  if (app.windows.closed()) return;
  auto sound = effects ? app.sound : nullptr;
  if (!sound) return;
  (void)app.windows.post([sound = std::move(sound), state = app.state, on] {
    if (state && state->system.get().sounds) sound->play(on ? platform::sound::Cue::start : platform::sound::Cue::stop);
  });
}

void probe_overlay(Application& app) {
  try {
    app.loops.emplace_back([&app](std::stop_token stop) {
      if (!app.clock->sleep_for(kOverlayDelay, stop)) return;
      // A step the main thread did not answer in time ends the probe with nothing written: a
      // missing answer says nothing about the panel either way.
      const auto silent = [](std::string_view step) {
        base::log::warning(fmt::format("overlay probe: the main thread did not answer the {} step; nothing written", step));
      };
      std::string results;
      for (int round = 0; round < kOverlayRounds; ++round) {
        auto before = on_main<std::optional<std::int32_t>>(app, [&app] { return probe::overlay_shown(app); }, stop);
        if (stop.stop_requested()) return;
        if (!before) return silent("show");
        if (!app.clock->sleep_for(kOverlayGap, stop)) return;
        auto seen = on_main<bool>(app, [&app, front = *before] { return probe::overlay_checked(app, front); }, stop);
        if (stop.stop_requested()) return;
        if (!seen) return silent("check");
        results += fmt::format("{}{}", results.empty() ? "" : ",", *seen);
        if (!app.clock->sleep_for(kOverlayRest, stop)) return;
      }
      const auto text = fmt::format(R"({{"visible_without_key_or_app_activation":[{}]}})", results);
      if (auto written = storage::atomic_json(app.root / kOverlayProbeFile, text); !written)
        base::log::error(fmt::format("overlay probe: {}", written.error()));
    });
  } catch (const std::system_error& e) {
    base::log::error(fmt::format("overlay probe not started: {}", e.what()));
  }
}

}  // namespace shell::system

#include "apps/desktop/tray/system.h"

#include <cerrno>

#include <system_error>

#include <fmt/format.h>

#include "apps/desktop/probe/probe.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/fs/read.h"
#include "base/json/codec.h"
#include "base/log/log.h"

namespace {

// The file's own form: every key it may hold, so that an unknown one is refused.
struct Stored {
  bool launch_at_login = false;
  bool sounds = false;
  bool duck_audio = false;
};

}  // namespace

template <>
struct base::json::Record<Stored> {
  using T = Stored;
  static constexpr std::string_view name = "SystemSettings";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("launch_at_login", &T::launch_at_login, kDefaultWhenAbsent),
                                                 field("sounds", &T::sounds, kDefaultWhenAbsent),
                                                 field("duck_audio", &T::duck_audio, kDefaultWhenAbsent));
};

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

std::expected<Settings, std::string> Settings::load(const std::filesystem::path& root) {
  const auto path = root / "State" / kSettingsFile;
  auto text = base::fs::read_file(path);
  if (!text) {
    if (text.error().code == ENOENT) return Settings{};
    base::log::error("system settings: " + text.error().describe());
    return std::unexpected(std::string(kCannotRead));
  }
  auto stored = base::json::read<Stored>(*text);
  if (!stored) {
    base::log::error("system settings: " + stored.error().describe());
    return std::unexpected(std::string(kInvalid));
  }
  return Settings{stored->sounds};
}

void recording(Application& app, bool on, bool effects) {
  if (app.windows.closed()) return;
  auto sound = effects ? app.sound : nullptr;
  if (!app.tray && !sound) return;
  (void)app.windows.post([tray = app.tray, sound = std::move(sound), root = app.root, on] {
    if (sound) {
      // A file that cannot be read has been logged; the dictation goes on without cues.
      if (auto settings = Settings::load(root); settings && settings->sounds)
        sound->play(on ? platform::sound::Cue::start : platform::sound::Cue::stop);
    }
    if (tray) tray->set_recording(on);
  });
}

void probe_overlay(Application& app) {
  try {
    app.loops.emplace_back([&app](std::stop_token stop) {
      if (!app.clock->sleep_for(kOverlayDelay, stop)) return;
      bool every = true;
      for (int round = 0; round < kOverlayRounds; ++round) {
        auto before = on_main<std::optional<std::int32_t>>(app, [&app] { return probe::overlay_shown(app); }, stop);
        if (!app.clock->sleep_for(kOverlayGap, stop)) return;
        auto seen = on_main<bool>(app, [&app, front = before.value_or(std::nullopt)] {
          return probe::overlay_checked(app, front);
        }, stop);
        if (stop.stop_requested()) return;
        every = every && seen.value_or(false);
      }
      const auto text = fmt::format(R"({{"visible_without_key_or_app_activation":{}}})", every);
      if (auto written = storage::atomic_json(app.root / kOverlayProbeFile, text); !written)
        base::log::error(fmt::format("overlay probe: {}", written.error()));
    });
  } catch (const std::system_error& e) {
    base::log::error(fmt::format("overlay probe not started: {}", e.what()));
  }
}

}  // namespace shell::system

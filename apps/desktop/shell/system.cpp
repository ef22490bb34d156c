/*
 * Loads the system settings file and signals the start and stop of a dictation by cue and tray
 * mark. recording() posts one task, which calls Settings::load() itself whenever it has a sound to
 * play, so a changed sounds setting applies from the next cue.
 */
#include "apps/desktop/shell/system.h"

#include <cerrno>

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
  // Absent keys take the defaults above, so a file holding only "sounds" still loads.
  static constexpr auto fields = std::make_tuple(field("launch_at_login", &T::launch_at_login, kDefaultWhenAbsent),
                                                 field("sounds", &T::sounds, kDefaultWhenAbsent),
                                                 field("duck_audio", &T::duck_audio, kDefaultWhenAbsent));
};

namespace shell::system {

std::expected<Settings, std::string> Settings::load(const std::filesystem::path& root) {
  const auto path = root / "State" / kSettingsFile;
  auto text = base::fs::read_file(path);
  if (!text) {
    // Only a missing file means defaults; other read failures are returned, so that the caller can
    // tell them apart.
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
  if (!app.windows) return;
  // Without effects the sound stays null and the task only marks the tray; with neither there is
  // nothing to post.
  auto sound = effects ? app.sound : nullptr;
  if (!app.tray && !sound) return;
  // The task carries its own handles and root, not `app`, a reference that may be gone when it
  // runs.
  app.windows->post([tray = app.tray, sound = std::move(sound), root = app.root, on] {
    if (sound) {
      // A file that cannot be read has been logged; the dictation goes on without cues.
      if (auto settings = Settings::load(root); settings && settings->sounds)
        sound->play(on ? platform::sound::Cue::start : platform::sound::Cue::stop);
    }
    if (tray) tray->set_recording(on);
  });
}

}  // namespace shell::system

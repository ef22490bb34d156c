#include "apps/desktop/system/commands/commands.h"

#include <fmt/format.h>

#include "base/log/log.h"
#include "base/result.h"

namespace shell::system {
namespace {

using Json = base::json::Value;

bool enabled(const Application& app) { return item_status(app) == ItemStatus::enabled; }

// The shell state's options with the login item as it is now and duck audio off.
Settings refreshed(Application& app) {
  const bool on = enabled(app);
  return app.state->system.with([&](Settings& s) {
    s.launch_at_login = on;
    s.duck_audio = false;
    return s;
  });
}

}  // namespace

ItemStatus item_status(const Application& app) {
  if (!app.launcher.executable) return ItemStatus::not_found;
  return status(app.launcher.entry, *app.launcher.executable);
}

std::expected<void, std::string> startup(Application& app, bool wanted) {
  const auto& launcher = app.launcher;
  if (!launcher.default_root) return std::unexpected(std::string(kCustomFolder));
  if (!launcher.executable) return std::unexpected(std::string(kPathUnavailable));
  if (!launcher.installed) return std::unexpected(std::string(kNotInstalled));
  const auto now = item_status(app);
  if (wanted) {
    if (now != ItemStatus::enabled && now != ItemStatus::requires_approval) {
      if (!register_entry(launcher.entry, *launcher.executable)) return std::unexpected(std::string(kRegisterFailed));
    }
  } else if (now != ItemStatus::not_registered) {
    if (!unregister_entry(launcher.entry)) return std::unexpected(std::string(kRemoveFailed));
  }
  if (enabled(app) != wanted) return std::unexpected(std::string(kNotApplied));
  return {};
}

std::expected<void, std::string> save(Application& app, Settings wanted, bool change_item) {
  if (wanted.duck_audio) return std::unexpected(std::string(kDuck));
  const bool before = enabled(app);
  if (change_item) TRY(startup(app, wanted.launch_at_login));
  const Settings written{enabled(app), wanted.sounds, false};
  const bool damaged = app.state->system_damaged.load();
  if (auto done = write(app.root, written, damaged); !done) {
    if (change_item) (void)startup(app, before);
    return std::unexpected(std::move(done).error());
  }
  if (damaged) app.state->system_damaged.store(false);
  app.state->system.set(written);
  return {};
}

std::expected<void, std::string> update(Application& app, Switch which) {
  auto wanted = refreshed(app);
  switch (which) {
    case Switch::sounds:
      wanted.sounds = !wanted.sounds;
      return save(app, wanted, false);
    case Switch::launch_at_login:
      wanted.launch_at_login = !wanted.launch_at_login;
      return save(app, wanted, true);
    case Switch::duck_audio:
      wanted.duck_audio = true;
      return save(app, wanted, false);
  }
  return std::unexpected(std::string(kUnknownSetting));
}

bool launched_at_login() { return false; }

std::optional<std::string> load(Application& app) {
  auto stored = read(app.root);
  std::optional<std::string> damaged;
  Settings file;
  if (!stored) {
    base::log::error("system settings: starting with the defaults: " + stored.error());
    app.state->system_damaged.store(true);
    damaged = std::move(stored).error();
  } else if (*stored) {
    file = **stored;
  }
  if (app.launcher.carried_over && file.launch_at_login && app.launcher.default_root && !enabled(app))
    (void)startup(app, true);
  app.state->system.set(Settings{enabled(app), file.sounds, false});
  return damaged;
}

Operations operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["system_settings_get"] = [app](const security::Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    return Json::parse(to_json(refreshed(*app)));
  };
  ops["system_settings_save"] = [app](const security::Caller& c, const Json& args) -> Answer {
    TRY(security::window_only(c, "main"));
    auto wanted = from_value(args.at("settings"));
    if (!wanted)
      return std::unexpected(
          fmt::format("invalid args `settings` for command `system_settings_save`: {}", wanted.error()));
    bool change_item = false;
    const auto& changed = args.at("changed");
    if (changed.is_null()) {
      change_item = app->state->system.get().launch_at_login != wanted->launch_at_login;
    } else if (changed == "launch_at_login") {
      change_item = true;
    } else if (changed != "sounds" && changed != "duck_audio") {
      return std::unexpected(std::string(kUnknownSetting));
    }
    TRY(save(*app, *wanted, change_item));
    return nullptr;
  };
  return ops;
}

}  // namespace shell::system

#include "apps/desktop/system/commands/commands.h"

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/tray/system.h"
#include "base/fs/atomic_file.h"
#include "base/fs/entry.h"

namespace shell::system {
namespace {

using Json = base::json::Value;

class SystemCommands : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    ASSERT_TRUE(base::fs::make_private_dir(root_ / "State").has_value());
    app_->launcher = Launcher{config_ / "autostart" / std::string(kEntryName), program_, true, true, false};
  }
  std::filesystem::path file() const { return root_ / "State" / kSettingsFile; }
  std::string file_bytes() const { return base::fs::read_file(file()).value_or("(none)"); }
  platform::shell::IpcAnswer save(Json settings, std::optional<std::string> changed = std::nullopt) {
    Json args = {{"settings", std::move(settings)}};
    if (changed) args["changed"] = *changed;
    return call("main", "system_settings_save", args.dump());
  }
  base::testing::TempDir config_;
  std::filesystem::path program_ = "/opt/pellwick/bin/pellwick-dictate";
};

TEST_F(SystemCommands, LaunchAtLoginMakesAndRemovesTheEntry) {
  EXPECT_EQ(Json::parse(call("main", "system_settings_get").text), Json::parse(to_json(Settings{})));
  ASSERT_TRUE(save(Json{{"launch_at_login", true}, {"sounds", true}}).ok);
  EXPECT_EQ(item_status(*app_), ItemStatus::enabled);
  EXPECT_EQ(file_bytes(), R"({"launch_at_login":true,"sounds":true,"duck_audio":false})");
  EXPECT_EQ(app_->state->system.get(), (Settings{true, true, false}));
  // The entry turned off elsewhere: what the entry says wins over the file.
  ASSERT_TRUE(base::fs::write_file_atomically(app_->launcher.entry, "[Desktop Entry]\nHidden=true\n").has_value());
  EXPECT_EQ(Json::parse(call("main", "system_settings_get").text), Json::parse(to_json(Settings{false, true, false})));
  // A tray switch turns it back on, and off again.
  ASSERT_TRUE(update(*app_, Switch::launch_at_login).has_value());
  EXPECT_EQ(item_status(*app_), ItemStatus::enabled);
  ASSERT_TRUE(update(*app_, Switch::launch_at_login).has_value());
  EXPECT_EQ(item_status(*app_), ItemStatus::not_registered);
  ASSERT_TRUE(update(*app_, Switch::sounds).has_value());
  EXPECT_EQ(file_bytes(), R"({"launch_at_login":false,"sounds":false,"duck_audio":false})");
}

TEST_F(SystemCommands, RefusalsChangeNothing) {
  ASSERT_TRUE(save(Json{{"sounds", true}}).ok);
  const auto bytes = file_bytes();
  const auto stored = app_->state->system.get();
  struct Case {
    std::string_view name;
    std::function<void()> arrange, restore;
    Json settings;
    std::optional<std::string> changed;
    std::string_view error;
  };
  const Case cases[] = {
      {"duck audio", [] {}, [] {}, Json{{"duck_audio", true}}, "duck_audio", kDuck},
      {"an unknown key", [] {}, [] {}, Json{{"sounds", false}}, "volume", kUnknownSetting},
      {"a custom data folder", [&] { app_->launcher.default_root = false; }, [&] { app_->launcher.default_root = true; },
       Json{{"launch_at_login", true}}, std::nullopt, kCustomFolder},
      {"a build tree", [&] { app_->launcher.installed = false; }, [&] { app_->launcher.installed = true; },
       Json{{"launch_at_login", true}}, "launch_at_login", kNotInstalled},
      {"no program path", [&] { app_->launcher.executable.reset(); }, [&] { app_->launcher.executable = program_; },
       Json{{"launch_at_login", true}}, "launch_at_login", kPathUnavailable},
      // The write fails after the entry was made: the entry goes again.
      {"system.json cannot be written",
       [&] { ASSERT_TRUE(base::fs::rename_file(root_ / "State", root_ / "State.away").has_value()); },
       [&] { ASSERT_TRUE(base::fs::rename_file(root_ / "State.away", root_ / "State").has_value()); },
       Json{{"launch_at_login", true}, {"sounds", false}}, std::nullopt, kCouldNotSave},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto answer = save(c.settings, c.changed);
    c.restore();
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.error) << c.name;
    EXPECT_EQ(file_bytes(), bytes) << c.name;
    EXPECT_EQ(app_->state->system.get(), stored) << c.name;
    EXPECT_EQ(item_status(*app_), ItemStatus::not_registered) << c.name;
  }
  EXPECT_EQ(update(*app_, Switch::duck_audio), std::unexpected(std::string(kDuck)));
  // "sounds" never touches the login item, whatever the request says; the file says what the item is.
  ASSERT_TRUE(save(Json{{"launch_at_login", true}, {"sounds", false}}, "sounds").ok);
  EXPECT_EQ(item_status(*app_), ItemStatus::not_registered);
  EXPECT_EQ(file_bytes(), R"({"launch_at_login":false,"sounds":false,"duck_audio":false})");
}

TEST_F(SystemCommands, ADamagedFileGivesTheDefaultsAndIsSetAsideAtTheNextSave) {
  ASSERT_TRUE(base::fs::write_file_atomically(file(), R"({"sounds":true,"volume":3})").has_value());
  app_->state->system.set(Settings{false, true, false});
  EXPECT_EQ(load(*app_), std::optional<std::string>(kInvalid));
  EXPECT_EQ(app_->state->system.get(), Settings{});
  EXPECT_EQ(file_bytes(), R"({"sounds":true,"volume":3})");
  ASSERT_TRUE(save(Json{{"sounds", true}}).ok);
  EXPECT_EQ(base::fs::read_file(root_ / "State" / "system.json.damaged").value_or(""), R"({"sounds":true,"volume":3})");
  EXPECT_EQ(load(*app_), std::nullopt);
  EXPECT_TRUE(app_->state->system.get().sounds);
}

TEST_F(SystemCommands, CallsFromOtherWindowsAreRefused) {
  EXPECT_EQ(call("tray-menu", "system_settings_get").text, security::kUntrusted);
  EXPECT_EQ(call("overlay", "system_settings_save", R"({"settings":{}})").text, security::kUntrusted);
}

}  // namespace
}  // namespace shell::system

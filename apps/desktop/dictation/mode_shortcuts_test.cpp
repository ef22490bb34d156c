/*
 * Tests mode shortcuts from the pure checks up to a key press. `desired` runs through a table of
 * cases and `acquire` against a fake hotkey registry; the other tests use the shell fixture, save
 * through the IPC command and compare the fake's hotkeys with the stored settings. The fixture and
 * the application share one fake, so a test can give a hotkey to another owner between two saves.
 * Presses are worked off the calling thread, so their test waits for emitted window events.
 */
#include "apps/desktop/dictation/mode_shortcuts.h"

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/shortcuts/chord.h"
#include "base/json/codec.h"
#include "platform/keys/global_shortcuts_fake.h"

namespace shell::mode_shortcuts {
namespace {

using cleanup::modes::ModeSettings;
using platform::keys::Hotkey;
using Json = base::json::Value;

constexpr auto kCtrlShift = platform::keys::kControl | platform::keys::kShift;

// Shortcuts go to the default profiles by position. Profiles past the end of the list are cleared,
// so no default shortcut can slip into a case: {"Fn"} sets the first profile and leaves the others
// without one.
ModeSettings with_shortcuts(std::vector<std::optional<std::string>> shortcuts) {
  auto settings = ModeSettings::defaults();
  for (std::size_t i = 0; i < settings.profiles.size(); ++i)
    settings.profiles[i].shortcut = i < shortcuts.size() ? shortcuts[i] : std::nullopt;
  return settings;
}

TEST(ModeShortcuts, Desired) {
  struct Case {
    std::string_view name;
    preferences::Preferences prefs;
    std::vector<std::optional<std::string>> shortcuts;
    std::optional<std::string_view> error;
  };
  // Fn is tap-only, so with these preferences the fallback recording hotkey is reserved as well,
  // which the first case relies on.
  const preferences::Preferences fn{};  // recording Fn, cancel Ctrl+Shift+F10
  // Recording has a hotkey of its own here, so the fallback becomes free. Cancel moves to F11
  // because recording now holds F10.
  const preferences::Preferences ctrl_f10{"Ctrl+Shift+F10", "Ctrl+Shift+F11", false};
  // The recording chord is made of modifiers only, which is what brings the prefix check in
  // `validate_main` into play.
  const preferences::Preferences ctrl_alt{"Ctrl+Alt", "Ctrl+Shift+F10", false};
  const Case cases[] = {
      {"the fallback of an fn recording chord is taken", fn, {"Ctrl+Shift+F9"}, kNotDistinct},
      {"without the fallback the same hotkey is free", ctrl_f10, {"Ctrl+Shift+F9"}, std::nullopt},
      {"the cancel hotkey is taken", fn, {"Ctrl+Shift+F10"}, kNotDistinct},
      {"two modes with one hotkey", fn, {"Ctrl+Alt+K", "ctrl+alt+k"}, kNotDistinct},
      {"fn alone", fn, {"Fn"}, kNeedsKey},
      {"modifiers only", fn, {"Ctrl+Shift"}, kNeedsKey},
      {"not a chord", fn, {"Ctrl+Return"}, shortcuts::kUnsupportedKey},
      {"modifiers only and not a chord", fn, {"cmd"}, shortcuts::kNeedsModifiers},
      {"starts with the modifier-only recording chord", ctrl_alt, {"Ctrl+Alt+K"}, kStartsWithMain},
      {"other modifiers than the recording chord", ctrl_alt, {"Ctrl+Shift+K"}, std::nullopt},
      {"distinct hotkeys", fn, {"Ctrl+Alt+1", std::nullopt, "Win+F5"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = desired(with_shortcuts(c.shortcuts), c.prefs);
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << c.name;
      // Comparing the exact sentence makes a case fail when it is refused for the wrong reason.
      EXPECT_EQ(got.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
    }
  }
  // The table only tells success from refusal; this part checks the list itself. The profile
  // without a shortcut is skipped, so two entries remain, in profile order.
  auto list = desired(with_shortcuts({"Ctrl+Alt+1", std::nullopt, "Win+F5"}), fn);
  ASSERT_TRUE(list.has_value());
  const auto defaults = ModeSettings::defaults();
  // The digit is kept as its character code, Win becomes kSuper and F5 becomes key 116.
  EXPECT_EQ(*list, (List{{Hotkey{platform::keys::kControl | platform::keys::kAlt, '1'}, defaults.profiles[0].id},
                         {Hotkey{platform::keys::kSuper, 116}, defaults.profiles[2].id}}));
}

TEST(ModeShortcuts, AcquireGivesBackWhatItTookWhenOneIsRefused) {
  platform::keys::FakeGlobalShortcuts hotkeys;
  const Hotkey a{kCtrlShift, 'A'}, b{kCtrlShift, 'B'}, kept{kCtrlShift, 'K'};
  ASSERT_TRUE(hotkeys.register_hotkey(kept).has_value());
  hotkeys.take_elsewhere(b);
  // The order of the wanted list matters: `kept` is skipped as current, `a` is registered, and
  // only then is `b` refused, so there is something to give back. `kept` also changes its mode
  // from m0 to m1, which must not cause a new registration.
  auto got = acquire(hotkeys, {{kept, "m0"}}, {{kept, "m1"}, {a, "m2"}, {b, "m3"}});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), kTaken);
  EXPECT_EQ(hotkeys.registered(), std::vector<Hotkey>{kept});  // the current one stays, `a` is given back
}

class ModesSaveTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Has to be in place before `initialize`, which without a registry would set the list and
    // register nothing.
    app_->hotkeys = hotkeys_;
    auto modes = app_->service->modes();
    ASSERT_TRUE(modes.has_value());
    auto settings = (*modes)->settings();
    ASSERT_TRUE(settings.has_value());
    ASSERT_TRUE(initialize(*app_, *settings).has_value());
  }
  // Reads through the mode service, so tests see what was really kept and not what a save
  // answered.
  ModeSettings stored() { return *(*app_->service->modes())->settings(); }
  // Sends the settings as JSON text through the command, so reading the arguments is tested along
  // with the save.
  platform::shell::IpcAnswer save(const ModeSettings& settings) {
    return call("main", "modes_save", Json{{"settings", Json::parse(base::json::to_text(settings))}}.dump());
  }
  std::shared_ptr<platform::keys::FakeGlobalShortcuts> hotkeys_ = std::make_shared<platform::keys::FakeGlobalShortcuts>();
};

TEST_F(ModesSaveTest, SavingSwapsTheRegisteredHotkeys) {
  auto settings = stored();
  settings.profiles[1].shortcut = "Ctrl+Shift+K";
  ASSERT_TRUE(save(settings).ok);
  EXPECT_EQ(hotkeys_->registered(), (std::vector<Hotkey>{{kCtrlShift, 'K'}}));
  // Read again because a save changes the revision, and the service refuses settings that carry an
  // old one.
  settings = stored();
  settings.profiles[1].shortcut = "Ctrl+Shift+J";
  ASSERT_TRUE(save(settings).ok);
  // J alone is left: the new hotkey was taken and the old one released by the same save.
  EXPECT_EQ(hotkeys_->registered(), (std::vector<Hotkey>{{kCtrlShift, 'J'}}));
  EXPECT_EQ(app_->state->registered_mode_shortcuts.get(), (List{{{kCtrlShift, 'J'}, settings.profiles[1].id}}));
}

TEST_F(ModesSaveTest, RefusalsLeaveFileAndHotkeysAsTheyWere) {
  auto settings = stored();
  settings.profiles[0].shortcut = "Ctrl+Shift+K";
  ASSERT_TRUE(save(settings).ok);
  // The state that the refusals below must preserve, with K on the first profile.
  const auto before = stored();

  // A recording about to start: changing a shortcut is refused, saving other changes is not.
  on_strand([](DictationState& d) { d.pending_start = "a session"; });
  auto changed = before;
  changed.profiles[0].shortcut = "Ctrl+Shift+L";
  EXPECT_EQ(save(changed).text, kFinishRecording);
  auto renamed = before;
  // A name is not part of the (hotkey, mode id) pairs, so this save counts as no shortcut change
  // and passes despite the pending start.
  renamed.profiles[2].name = "Renamed";
  EXPECT_TRUE(save(renamed).ok);
  on_strand([](DictationState& d) { d.pending_start.reset(); });

  // The storage gate held by maintenance.
  {
    // The permit lives to the end of this block, so the command's own attempt to enter fails. That
    // comes before the settings are read, so the revision in `changed` plays no part.
    auto held = app_->state->storage.try_enter();
    EXPECT_EQ(save(changed).text, kSettingsBusy);
  }
  // Another application owns the new hotkey.
  hotkeys_->take_elsewhere(Hotkey{kCtrlShift, 'L'});
  // The rename above was saved, so `changed` is rebuilt from the current revision. Otherwise the
  // taken hotkey would not be the only reason to refuse.
  changed = stored();
  changed.profiles[0].shortcut = "Ctrl+Shift+L";
  EXPECT_EQ(save(changed).text, kTaken);
  // A save the mode service refuses (an old revision) gives back the hotkey it took.
  changed.profiles[0].shortcut = "Ctrl+Shift+M";
  // M is free, so registering it succeeds and the save itself has to fail. That is the path on
  // which `modes_save` releases what it took.
  changed.revision = 1;
  EXPECT_FALSE(save(changed).ok);
  // Neither L nor M is left behind, and K stayed registered throughout.
  EXPECT_EQ(hotkeys_->registered(), (std::vector<Hotkey>{{kCtrlShift, 'K'}}));
  EXPECT_EQ(stored().profiles[0].shortcut, "Ctrl+Shift+K");
}

// Settings the mode store cannot read are refused in the dispatcher's form for a malformed argument,
// as every other command's, and touch neither the file nor the hotkeys.
TEST_F(ModesSaveTest, MalformedSettingsAnswerTheArgumentRefusal) {
  const auto before = stored();
  const auto registered = hotkeys_->registered();
  const std::pair<std::string, std::string> cases[] = {
      {R"({"settings":{}})", "invalid args `settings` for command `modes_save`: missing field `revision`"},
      {R"({"settings":{"revision":"1","active":"regular","profiles":[]}})",
       "invalid args `settings` for command `modes_save`: invalid type: string \"1\", expected u64"},
      {R"({"settings":[]})", "invalid args `settings` for command `modes_save`: expected an object"},
  };
  // The arguments are sent as raw text because `save` can only produce well-formed settings. The
  // cases cover a missing field, a wrong type and an array in place of an object.
  for (const auto& [args, refusal] : cases) {
    EXPECT_EQ(call("main", "modes_save", args).text, refusal) << args;
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(hotkeys_->registered(), registered);
}

TEST_F(ModesSaveTest, APressStartsInItsModeOrStopsTheRecording) {
  auto settings = stored();
  settings.profiles[1].shortcut = "Ctrl+Shift+K";
  ASSERT_TRUE(save(settings).ok);
  on_strand([](DictationState& d) {
    d.last_snapshot = Json{{"version", 1}, {"kind", "snapshot"}, {"epoch", "6f1c1e3c-2d6b-4b8e-9d7e-0a1b2c3d4e5f"},
                           {"revision", 1}, {"session_id", nullptr}, {"state", "idle"}};
  });
  const Hotkey k{kCtrlShift, 'K'};
  // An unknown hotkey is answered with false and posts no work, so the caller can offer it
  // elsewhere.
  EXPECT_FALSE(handle(app_, Hotkey{kCtrlShift, 'Q'}, true));  // not a mode shortcut
  EXPECT_TRUE(handle(app_, k, true));
  // No release came in between, so the hotkey is still marked as held and this press must not add
  // a command, though `handle` still returns true.
  EXPECT_TRUE(handle(app_, k, true));  // key repeat
  auto commands = [&] {
    std::vector<Json> out;
    for (const auto& e : windows_->emitted())
      if (e.event == "quillo-command") out.push_back(Json::parse(e.payload));
    return out;
  };
  // The press is worked on the runtime: wait for its command.
  auto wait_commands = [&](std::size_t n) {
    // Any window event ends a single wait, so the commands are counted again each round. At 200
    // rounds of 50 ms it gives up after about 10 seconds and leaves the failure to the assertion
    // that follows.
    for (int i = 0; i < 200 && commands().size() < n; ++i)
      (void)windows_->wait_for_events(windows_->emitted().size() + 1, std::chrono::milliseconds(50));
  };
  wait_commands(1);
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0]["action"], "start");
  // The second half of the request is the mode id, which shows that the start carried the mode of
  // the pressed hotkey and not the active one.
  EXPECT_EQ(on_strand([](DictationState& d) { return d.mode_request; })->second, settings.profiles[1].id);
  // The release clears the held mark; without it the next press would pass for another key repeat.
  EXPECT_TRUE(handle(app_, k, false));
  // Pressed again while the start is pending: a stop for that session.
  EXPECT_TRUE(handle(app_, k, true));
  wait_commands(2);
  ASSERT_EQ(commands().size(), 2u);
  EXPECT_EQ(commands()[1]["action"], "stop");
  // The same session id ties the stop to the start that is still pending.
  EXPECT_EQ(commands()[1]["session_id"], commands()[0]["session_id"]);
}

}  // namespace
}  // namespace shell::mode_shortcuts

/*
 * Runs the preference commands against a fixture application with fake hotkeys, and checks what
 * each change leaves behind. Saves go through the same call path as a window's request, while
 * update and panel_moved are called directly. The tests compare up to five traces of a change: the
 * stored record, the file's bytes, the registered hotkeys, the emitted events and the records the
 * panel was placed for. The hotkey log also notes the state of the file at each call, which is how
 * the order of register, write and unregister is proved.
 */
#include "apps/desktop/preferences/commands/commands.h"

#include <mutex>

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/dictation/hotkeys.h"
#include "apps/desktop/dictation/mode_shortcuts.h"
#include "apps/desktop/shortcuts/chord.h"
#include "base/fs/atomic_file.h"
#include "base/fs/entry.h"
#include "platform/keys/global_shortcuts_fake.h"

namespace preferences::commands {
namespace {

using platform::keys::Hotkey;
using Json = base::json::Value;

constexpr auto kCtrlShift = platform::keys::kControl | platform::keys::kShift;
constexpr auto kCtrlAlt = platform::keys::kControl | platform::keys::kAlt;
constexpr Hotkey kFallback{kCtrlShift, 120};   // Ctrl+Shift+F9
constexpr Hotkey kCancel{kCtrlShift, 121};     // Ctrl+Shift+F10
constexpr Hotkey kCtrlAltD{kCtrlAlt, 'D'};

// The fake hotkeys, with a log of each call and whether the preferences file held `recording` then.
class LoggedShortcuts final : public platform::keys::GlobalShortcuts {
 public:
  explicit LoggedShortcuts(std::filesystem::path file) : file_(std::move(file)) {}
  std::expected<void, std::string> register_hotkey(const Hotkey& hotkey) override {
    note("register", hotkey);
    return fake.register_hotkey(hotkey);
  }
  void unregister(const Hotkey& hotkey) override {
    note("unregister", hotkey);
    fake.unregister(hotkey);
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  // Public, so a test can read the registered set, or take a chord away, without adding to the
  // log.
  platform::keys::FakeGlobalShortcuts fake;

 private:
  // Runs before the call is passed to the fake, so a registration that is then refused is logged
  // too. The file counts as new once its text holds "Ctrl+Alt+D" anywhere, so the label has
  // meaning just for a test that saves that chord.
  void note(std::string_view what, const Hotkey& hotkey) {
    // A missing file reads as empty text and is logged as "(no file)".
    const auto text = base::fs::read_file(file_).value_or("");
    std::lock_guard lock(mutex_);
    log_.push_back(fmt::format("{} {}+{} {}", what, hotkey.modifiers, hotkey.key,
                               text.empty() ? "(no file)" : text.find("Ctrl+Alt+D") != std::string::npos ? "(new file)"
                                                                                                          : "(old file)"));
  }
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

class PreferencesCommands : public shell::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The preferences file is written into this folder, so it has to exist before the first save.
    ASSERT_TRUE(base::fs::make_private_dir(root_ / "State").has_value());
    // The logging fake has to be in place before start_shortcuts, or the start registrations would
    // not reach it and later checks of the registered set would fail.
    hotkeys_ = std::make_shared<LoggedShortcuts>(file());
    app_->hotkeys = hotkeys_;
    // The set-up step's registrations of the default record.
    ASSERT_TRUE(shell::start_shortcuts(app_).has_value());
    // Drops the start registrations, because the tests compare the log as a whole.
    hotkeys_->clear();
    // Replaces the real placement with a recorder, so a save leaves the panel window where it was.
    app_->place_panel = [this](const Preferences& p) {
      std::lock_guard lock(placed_mutex_);
      placed_.push_back(p);
    };
  }
  std::vector<Preferences> placed() const {
    std::lock_guard lock(placed_mutex_);
    return placed_;
  }
  std::filesystem::path file() const { return root_ / "State" / kFileName; }
  std::string file_bytes() const { return base::fs::read_file(file()).value_or("(none)"); }
  platform::shell::IpcAnswer save(const Json& preferences) {
    return call("main", "preferences_save", Json{{"preferences", preferences}}.dump());
  }
  // The window label comes first in each entry, so a comparison covers who received the event as
  // well as its payload.
  std::vector<std::string> emitted_preferences() const {
    std::vector<std::string> out;
    for (const auto& e : windows_->emitted())
      if (e.event == "quillo-preferences") out.push_back(e.label + " " + e.payload);
    return out;
  }
  std::shared_ptr<LoggedShortcuts> hotkeys_;
  mutable std::mutex placed_mutex_;
  std::vector<Preferences> placed_;  // every record the panel was placed for
};

TEST_F(PreferencesCommands, FnToAFullChordRegistersWritesThenLetsTheFallbackGo) {
  // The default recording text "Fn" cannot be a global hotkey, so Ctrl+Shift+F9 is registered in
  // its place.
  ASSERT_EQ(hotkeys_->fake.registered(), (std::vector<Hotkey>{kFallback, kCancel}));
  auto answer = save(Json{{"recording", "Ctrl+Alt+D"}, {"toggle", true}});
  ASSERT_TRUE(answer.ok) << answer.text;
  // The cancel hotkey belongs to both the old and the new set, and its absence from the log shows
  // that it is never released in between. The new chord is registered before there is a file, and
  // the fallback goes only after the write.
  EXPECT_EQ(hotkeys_->log(), (std::vector<std::string>{
                                 fmt::format("register {}+{} (no file)", kCtrlAlt, int('D')),
                                 fmt::format("unregister {}+120 (new file)", kCtrlShift),
                             }));
  EXPECT_EQ(hotkeys_->fake.registered(), (std::vector<Hotkey>{kCancel, kCtrlAltD}));
  Preferences want;
  want.recording = "Ctrl+Alt+D";
  want.toggle = true;
  want.position = Position{0, 0};  // none stored yet: the panel's place now
  EXPECT_EQ(app_->state->preferences.get(), want);
  EXPECT_EQ(file_bytes(), to_json(want));
  EXPECT_EQ(emitted_preferences(), std::vector<std::string>{"overlay " + to_json(want)});
  auto got = call("main", "preferences_get");
  ASSERT_TRUE(got.ok);
  // The page receives the record as stored, its members in the record's order.
  EXPECT_EQ(got.text, to_json(want));
}

// Every refusal leaves the stored record, the file's bytes and the registered hotkeys as they were.
TEST_F(PreferencesCommands, EachRefusalLeavesEverythingAsItWas) {
  // An empty object is a valid record: each key left out takes its default.
  ASSERT_TRUE(save(Json::object()).ok);  // a file to compare with
  const auto record = app_->state->preferences.get();
  const auto bytes = file_bytes();
  const auto hotkeys = hotkeys_->fake.registered();
  const auto events = emitted_preferences().size();
  const auto placements = placed().size();
  const Json full_chord = {{"recording", "Ctrl+Alt+D"}};

  // Declared outside the cases so that the gate stays held after arrange returns, until restore
  // resets it.
  std::optional<base::sync::Gate::Hold> held;
  struct Case {
    std::string_view name;
    Json preferences;
    std::function<void()> arrange, restore;
    std::string_view error;
  };
  // Nothing gives Ctrl+Alt+D back after the "held elsewhere" case, so the last case asks for
  // Ctrl+Alt+E. That lets it get past registration and fail at the write.
  const Case cases[] = {
      {"invalid", Json{{"scale", 3}}, [] {}, [] {}, kInvalid},
      {"the gate held", full_chord, [&] { held = app_->state->storage.try_enter(); }, [&] { held.reset(); },
       kSettingsBusy},
      {"a mode starts with the modifier-only chord", Json{{"recording", "Ctrl+Alt"}},
       [&] { app_->state->registered_mode_shortcuts.set({{Hotkey{kCtrlAlt, 'K'}, "m"}}); },
       [&] { app_->state->registered_mode_shortcuts.set({}); }, shell::mode_shortcuts::kStartsWithMain},
      {"a mode has the hotkey", full_chord,
       [&] { app_->state->registered_mode_shortcuts.set({{kCtrlAltD, "m"}}); },
       [&] { app_->state->registered_mode_shortcuts.set({}); }, kModeShortcut},
      {"a dictation starting", full_chord,
       [&] { on_strand([](shell::DictationState& d) { d.pending_start = "s"; }); },
       [&] { on_strand([](shell::DictationState& d) { d.pending_start.reset(); }); }, kFinishRecording},
      {"the hotkey held elsewhere", full_chord, [&] { hotkeys_->fake.take_elsewhere(kCtrlAltD); }, [] {}, kInUse},
      {"the file cannot be written", Json{{"recording", "Ctrl+Alt+E"}},
       [&] {
         // With the folder renamed away the write fails after the new hotkey was registered, so
         // this case also proves that the registration is taken back.
         ASSERT_TRUE(base::fs::rename_file(root_ / "State", root_ / "State.away").has_value());
       },
       [&] { ASSERT_TRUE(base::fs::rename_file(root_ / "State.away", root_ / "State").has_value()); },
       kCouldNotSave},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto answer = save(c.preferences);
    // Restored before the checks: with the folder still away, file_bytes() would give "(none)" and
    // the comparison would fail.
    c.restore();
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.error) << c.name;
    EXPECT_EQ(app_->state->preferences.get(), record) << c.name;
    EXPECT_EQ(file_bytes(), bytes) << c.name;
    EXPECT_EQ(hotkeys_->fake.registered(), hotkeys) << c.name;
    EXPECT_EQ(emitted_preferences().size(), events) << c.name;
    EXPECT_EQ(placed().size(), placements) << c.name;
  }
  // Unchanged shortcuts save while a dictation starts.
  on_strand([](shell::DictationState& d) { d.pending_start = "s"; });
  // The keys left out take their defaults, which here equal the stored shortcuts, so the save
  // counts as no change of shortcut.
  EXPECT_TRUE(save(Json{{"auto_dismiss", false}}).ok);
}

TEST_F(PreferencesCommands, TheArgumentIsJudgedByTheRecordAndTheWindow) {
  // The array form fills the record from the front: recording, cancel, then toggle. The members
  // after those keep their defaults.
  auto array = save(Json::array({"Fn", "Ctrl+Shift+F10", true}));
  ASSERT_TRUE(array.ok) << array.text;
  EXPECT_TRUE(app_->state->preferences.get().toggle);
  // An unknown key fails while the argument is read, so the answer names the argument and the
  // command instead of using kInvalid.
  auto unknown = save(Json{{"theme", "dark"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.text.find("invalid args `preferences` for command `preferences_save`"), std::string::npos);
  auto from_panel = call("overlay", "preferences_get");
  EXPECT_FALSE(from_panel.ok);
  EXPECT_EQ(from_panel.text, shell::security::kUntrusted);
}

TEST_F(PreferencesCommands, AStoredPositionIsKeptAndAFailedLoadsFileIsSetAside) {
  // Well-formed JSON whose scale is above the limit of 2.5, so a load would refuse it.
  const std::string damaged = R"({"scale":99})";
  ASSERT_TRUE(base::fs::write_file_atomically(file(), damaged).has_value());
  // Set by hand in place of a failed load. The flag makes the next save move the old file aside.
  app_->state->preferences_damaged.store(true);
  // This local hides the fixture's placed(), hence the this-> in the checks below.
  Preferences placed;
  placed.placement = "remembered";
  placed.position = Position{40, -7};
  ASSERT_TRUE(save(Json::parse(to_json(placed))).ok);
  EXPECT_EQ(base::fs::read_file(root_ / "State" / "window-shell-preferences.json.damaged").value_or(""), damaged);
  // The panel is placed by the placement rule for the record now stored, not moved to the raw point.
  EXPECT_EQ(windows_->window_frame("overlay").value().x, 0);
  ASSERT_EQ(this->placed().size(), 1u);
  EXPECT_EQ(this->placed().back(), placed);
  // A null position does not clear the stored one: the save fills in 40, -7 before it stores the
  // record and places the panel.
  ASSERT_TRUE(save(Json{{"placement", "remembered"}, {"position", nullptr}}).ok);
  EXPECT_EQ(app_->state->preferences.get().position, (Position{40, -7}));
  EXPECT_EQ(this->placed().back(), app_->state->preferences.get());
}

TEST_F(PreferencesCommands, UpdateAndThePanelMoveRule) {
  ASSERT_TRUE(update(*app_, [](Preferences& p) { p.visibility = "off"; }).has_value());
  EXPECT_EQ(app_->state->preferences.get().visibility, "off");
  EXPECT_EQ(file_bytes(), to_json(app_->state->preferences.get()));
  // The chord itself is well formed. It is refused because update may not touch a shortcut text.
  EXPECT_EQ(update(*app_, [](Preferences& p) { p.cancel = "Ctrl+Alt+C"; }),
            std::unexpected(std::string(kShortcutsInSettings)));
  EXPECT_EQ(update(*app_, [](Preferences& p) { p.placement = "middle"; }), std::unexpected(std::string(kInvalid)));
  // One event for three calls: the two refused updates emitted nothing.
  EXPECT_EQ(emitted_preferences().size(), 1u);
  ASSERT_EQ(placed().size(), 1u);  // the tray's switch places (and so hides) the panel too
  EXPECT_EQ(placed()[0].visibility, "off");
  EXPECT_TRUE(hotkeys_->log().empty());

  // A drag with placement "bottom" changes nothing; with "remembered" it is stored and written.
  // (When the window's report is read is the window-event handler's, tested with the panel.)
  const auto before = file_bytes();
  panel_moved(*app_, {300, 200});
  EXPECT_EQ(file_bytes(), before);
  // Switches the rule on, so the same move that was ignored above is now stored.
  ASSERT_TRUE(update(*app_, [](Preferences& p) { p.placement = "remembered"; }).has_value());
  panel_moved(*app_, {300, 200});
  EXPECT_EQ(app_->state->preferences.get().position, (Position{300, 200}));
  EXPECT_EQ(file_bytes(), to_json(app_->state->preferences.get()));
  EXPECT_EQ(emitted_preferences().size(), 2u);  // the drag emits nothing and places nothing
  EXPECT_EQ(placed().size(), 2u);
}

}  // namespace
}  // namespace preferences::commands

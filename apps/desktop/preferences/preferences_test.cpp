/*
 * Checks how preference text becomes settings and settings become hotkeys, stage by stage. Reading
 * text judges its form and types, validation then judges the values, and loading joins the two
 * with the migration of older files, so one bad value can be refused at different points with
 * different sentences. Most tests walk a table whose rows give an input and either the expected
 * result or the expected error. The file-based tests share a fixture that gives each test a
 * temporary data root, and the last test turns shortcut texts into the key combinations to
 * register.
 */
#include "apps/desktop/preferences/preferences.h"

#include <gtest/gtest.h>

#include "apps/desktop/shortcuts/chord.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace preferences {
namespace {

using platform::keys::Hotkey;

// Compared character for character, so key order, spacing and the form of 1.0 all count. The order
// is also the positional order of the array form: element 4 is paste_into and element 8 is
// placement.
constexpr std::string_view kDefaultsJson =
    R"({"recording":"Fn","cancel":"Ctrl+Shift+F10","toggle":false,"paste_into":"stop","preserve_clipboard":false,)"
    R"("private_clipboard":false,"visibility":"recording","placement":"bottom","position":null,"scale":1.0,)"
    R"("reduced_motion":false,"completion_hold_ms":1200,"auto_dismiss":true,"panel_colors":null})";

// Googletest builds a new fixture object for each test, so files left by one test are not seen by
// the next. Rows inside one test do share the folder.
class PreferencesFiles : public testing::Test {
 protected:
  // The State folder has to exist before put is called. A fatal failure here makes googletest skip
  // the test body.
  void SetUp() override { ASSERT_TRUE(base::fs::make_private_dir(dir_.path() / "State").has_value()); }
  // A failed ASSERT returns from this helper but does not stop the calling test.
  void put(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::fs::write_file_atomically(dir_.path() / "State" / name, text).has_value());
  }
  std::filesystem::path file() const { return dir_.path() / "State" / kFileName; }
  base::testing::TempDir dir_;
};

TEST(Preferences, WritesAllKeysInOrderAndReadsThemBack) {
  EXPECT_EQ(to_json(Preferences{}), kDefaultsJson);
  Preferences p;
  // A negative coordinate and the largest 32-bit value must both survive the round trip.
  p.position = Position{-20, 2147483647};
  // Mixed letter case shows that colour texts come back as given, not normalised.
  p.panel_colors = PanelColors{"#0A0b0C", "#ffffff"};
  p.scale = 1.25;
  auto back = from_json(to_json(p));
  // Stops the test before the dereference below, which needs a value.
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, p);
  // Equality after a round trip would not reveal a changed notation, so the two-element array form
  // is checked in the text itself.
  EXPECT_NE(to_json(p).find(R"("position":[-20,2147483647])"), std::string::npos);
}

// The file's forms and types, before any value is judged.
TEST(Preferences, ReadingTakesObjectAndArrayFormsAndRefusesWrongShapes) {
  // Expected from the eight-element array below: elements 4 and 8 differ from the defaults, and
  // the six fields with no element keep their default values.
  Preferences start_top;
  start_top.paste_into = "start";
  start_top.placement = "top";
  Preferences colours;
  // Shared by two rows, since the array and the object with background and wave must give the same
  // colours.
  colours.panel_colors = PanelColors{"#000000", "#FFFFFF"};
  Preferences placed;
  // The smallest 32-bit value is accepted, while the row with 2147483648, one above the largest,
  // is refused.
  placed.position = Position{-2147483648, 5};
  struct Case {
    std::string_view text;
    // No value means the text must be refused; which error comes back is not compared in this
    // test.
    std::optional<Preferences> want;
  };
  // Numbers are typed strictly in one direction: scale takes the integer 2, but the hold refuses
  // 1200.0 although it is a whole number. Missing keys fall back to defaults, whereas unknown and
  // repeated keys are refused. Null suits position and panel_colors, as the default text shows,
  // but not recording.
  const Case cases[] = {
      {"{}", Preferences{}},
      {"[]", Preferences{}},
      {kDefaultsJson, Preferences{}},
      {R"(["Fn","Ctrl+Shift+F10",false,"start","x"])", std::nullopt},  // a string where a boolean goes
      {R"(["Fn","Ctrl+Shift+F10",false,"start",false,false,"recording","top"])", start_top},
      {R"(["Fn","Ctrl+Shift+F10",false,"stop",false,false,"recording","bottom",null,1.0,false,1200,true,null,1])",
       std::nullopt},  // a fifteenth element
      {R"({"panel_colors":["#000000","#FFFFFF"]})", colours},
      {R"({"panel_colors":{"background":"#000000","wave":"#FFFFFF"}})", colours},
      {R"({"panel_colors":{"background":"#000000"}})", std::nullopt},
      {R"({"panel_colors":{"background":"#000000","wave":"#FFFFFF","x":"#000000"}})", std::nullopt},
      {R"({"panel_colors":["#000000"]})", std::nullopt},
      {R"({"position":[-2147483648,5]})", placed},
      {R"({"position":[0,2147483648]})", std::nullopt},
      {R"({"position":[1,2,3]})", std::nullopt},
      {R"({"position":{"x":1,"y":2}})", std::nullopt},
      {R"({"position":[1.5,2]})", std::nullopt},
      {R"({"completion_hold_ms":1200.0})", std::nullopt},
      {R"({"completion_hold_ms":-1})", std::nullopt},
      {R"({"scale":2})", [] { Preferences p; p.scale = 2; return p; }()},
      {R"({"theme":"dark"})", std::nullopt},
      {R"({"toggle":true,"toggle":false})", std::nullopt},
      {R"({"toggle":"yes"})", std::nullopt},
      {R"({"recording":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = from_json(c.text);
    if (c.want) {
      // The input text labels a failure because the rows carry no names.
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
}

TEST(Preferences, ValidationInItsOrder) {
  // Starts from the defaults, which pass validation, so a refusal comes from the fields the row
  // changes.
  auto with = [](auto change) {
    Preferences p;
    change(p);
    return p;
  };
  struct Case {
    std::string_view name;
    Preferences p;
    std::optional<std::string_view> error;
  };
  // Both limits of each range are inclusive: scale runs from 0.75 to 2.5 and the hold from 300 to
  // 60000. NaN needs its own row because every ordered comparison with it is false, so a test for
  // "too small or too large" would let it through. Shortcuts are compared by keys, not by text:
  // "shift+ctrl+k" equals "Ctrl+Shift+K". The row with two faults expects kInvalid from
  // paste_into, which proves that it is judged before the recording text.
  const Case cases[] = {
      {"defaults", Preferences{}, std::nullopt},
      {"paste into Stop", with([](Preferences& p) { p.paste_into = "Stop"; }), kInvalid},
      {"placement Top", with([](Preferences& p) { p.placement = "Top"; }), kInvalid},
      {"visibility Always", with([](Preferences& p) { p.visibility = "Always"; }), kInvalid},
      {"scale 0.74", with([](Preferences& p) { p.scale = 0.74; }), kInvalid},
      {"scale 0.75", with([](Preferences& p) { p.scale = 0.75; }), std::nullopt},
      {"scale 2.5", with([](Preferences& p) { p.scale = 2.5; }), std::nullopt},
      {"scale 2.51", with([](Preferences& p) { p.scale = 2.51; }), kInvalid},
      {"scale NaN", with([](Preferences& p) { p.scale = std::nan(""); }), kInvalid},
      {"hold 299", with([](Preferences& p) { p.completion_hold_ms = 299; }), kInvalid},
      {"hold 300", with([](Preferences& p) { p.completion_hold_ms = 300; }), std::nullopt},
      {"hold 60000", with([](Preferences& p) { p.completion_hold_ms = 60000; }), std::nullopt},
      {"hold 60001", with([](Preferences& p) { p.completion_hold_ms = 60001; }), kInvalid},
      {"a 3-digit wave", with([](Preferences& p) { p.panel_colors = PanelColors{"#000000", "#fff"}; }), kInvalid},
      {"an 8-digit background", with([](Preferences& p) { p.panel_colors = PanelColors{"#00000000", "#ffffff"}; }),
       kInvalid},
      {"a colour without #", with([](Preferences& p) { p.panel_colors = PanelColors{"000000", "#ffffff"}; }),
       kInvalid},
      {"Fn with the fallback's keys as cancel",
       with([](Preferences& p) { p.cancel = "Shift+Ctrl+F9"; }), kReservedFallback},
      {"a full chord may cancel with the fallback's keys",
       with([](Preferences& p) { p.recording = "Ctrl+Alt+D"; p.cancel = "Ctrl+Shift+F9"; }), std::nullopt},
      {"Fn with a cancel outside the grammar", with([](Preferences& p) { p.cancel = "Ctrl+F21"; }),
       shortcuts::kUnsupportedKey},
      {"recording outside the grammar", with([](Preferences& p) { p.recording = "cmd"; }), shortcuts::kNeedsModifiers},
      {"the same keys in another order",
       with([](Preferences& p) { p.recording = "Ctrl+Shift+K"; p.cancel = "shift+ctrl+k"; }), kInvalid},
      {"the first failing check decides",
       with([](Preferences& p) { p.paste_into = "x"; p.recording = "cmd"; }), kInvalid},
      // Modifier-only cancel texts the grammar refuses are refused with its sentence.
      {"cancel Cmd+Cmd", with([](Preferences& p) { p.recording = "Ctrl+Alt+D"; p.cancel = "Cmd+Cmd"; }),
       shortcuts::kDuplicateModifier},
      {"cancel Fn+Fn", with([](Preferences& p) { p.recording = "Ctrl+Alt+D"; p.cancel = "Fn+Fn"; }),
       shortcuts::kDuplicateModifier},
      {"cancel Shift", with([](Preferences& p) { p.recording = "Ctrl+Alt+D"; p.cancel = "Shift"; }),
       shortcuts::kNeedsModifiers},
  };
  for (const auto& c : cases) {
    auto got = validate(c.p);
    if (c.error) {
      ASSERT_FALSE(got.has_value()) << c.name;
      // The sentence is compared as well as the refusal, since the order of checks shows in which
      // error is returned.
      EXPECT_EQ(got.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(got.has_value()) << c.name << ": " << got.error();
    }
  }
  // Hex digits of either case pass; the second text differs in its last character, g, which is no
  // hex digit.
  EXPECT_TRUE(opaque_hex("#a1B2c3"));
  EXPECT_FALSE(opaque_hex("#a1B2cg"));
}

TEST_F(PreferencesFiles, LoadingMigratesLegacyFilesAndKeys) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> files;
    // The error side holds the exact sentence, so a row can tell an invalid file from a reserved
    // cancel shortcut.
    std::expected<Preferences, std::string> want;
  };
  auto with = [](auto change) {
    Preferences p;
    change(p);
    return p;
  };
  // A legacy overlay that parses brings its own starting values, scale 1.2 and hold 1800, even
  // when it is empty or an array; one that does not parse leaves the normal defaults. Migrated
  // values are validated too, so a legacy hold of 100 fails. Broken JSON is skipped in legacy
  // files but is an error in the current file. There, compact false means scale 1.2 unless the
  // file also states a scale.
  const Case cases[] = {
      {"nothing at all", {}, Preferences{}},
      {"an empty legacy overlay", {{kLegacyOverlay, "{}"}},
       with([](Preferences& p) { p.scale = 1.2; p.completion_hold_ms = 1800; })},
      {"a legacy overlay that is no object", {{kLegacyOverlay, "[1]"}},
       with([](Preferences& p) { p.scale = 1.2; p.completion_hold_ms = 1800; })},
      {"a full legacy overlay",
       {{kLegacyOverlay, R"({"Enabled":false,"Size":"Compact","Motion":"Reduced","Placement":"TopCenter",)"
                         R"("CompletionHoldMs":5000,"AutoDismissCompleted":false,"Other":1})"}},
       with([](Preferences& p) {
         // Scale is not set here: "Size":"Compact" keeps it at 1.0, where a legacy overlay without
         // a size gives 1.2. The unknown key "Other" is ignored, unlike an unknown key in the
         // current file.
         p.visibility = "off";
         p.placement = "top";
         p.reduced_motion = true;
         p.completion_hold_ms = 5000;
         p.auto_dismiss = false;
       })},
      {"a legacy hold out of range", {{kLegacyOverlay, R"({"CompletionHoldMs":100})"}},
       std::unexpected(std::string(kInvalid))},
      {"legacy shortcuts", {{kLegacyShortcuts, R"({"Recording":"Ctrl+Alt+R","Cancel":"Ctrl+Alt+C","Mode":"Toggle"})"}},
       with([](Preferences& p) { p.recording = "Ctrl+Alt+R"; p.cancel = "Ctrl+Alt+C"; p.toggle = true; })},
      {"unparsable legacy files are skipped", {{kLegacyShortcuts, "{"}, {kLegacyOverlay, "nope"}}, Preferences{}},
      {"the file wins over legacy files", {{kFileName, "{}"}, {kLegacyOverlay, "{}"}}, Preferences{}},
      {"compact true", {{kFileName, R"({"compact":true})"}}, Preferences{}},
      {"compact false", {{kFileName, R"({"compact":false})"}}, with([](Preferences& p) { p.scale = 1.2; })},
      {"compact false keeps a scale", {{kFileName, R"({"compact":false,"scale":2.0})"}},
       with([](Preferences& p) { p.scale = 2.0; })},
      {"overlay disabled", {{kFileName, R"({"overlay_enabled":false})"}},
       with([](Preferences& p) { p.visibility = "off"; })},
      {"an empty array", {{kFileName, "[]"}}, Preferences{}},
      {"a key outside the table", {{kFileName, R"({"theme":"dark"})"}}, std::unexpected(std::string(kInvalid))},
      {"not JSON", {{kFileName, "not json"}}, std::unexpected(std::string(kInvalid))},
      {"a value validation refuses", {{kFileName, R"({"scale":3})"}}, std::unexpected(std::string(kInvalid))},
      {"the reserved fallback", {{kFileName, R"({"cancel":"Shift+Ctrl+F9"})"}},
       std::unexpected(std::string(kReservedFallback))},
  };
  for (const auto& c : cases) {
    // All rows use one folder, and a file left from an earlier row would take part in the next
    // load. Removing a name that does not exist is no error.
    for (auto name : {kFileName, kLegacyOverlay, kLegacyShortcuts})
      std::filesystem::remove(dir_.path() / "State" / name);
    for (const auto& [name, text] : c.files) put(name, text);
    auto got = load(dir_.path());
    EXPECT_EQ(got, c.want) << c.name;
    // Migration must leave its sources untouched, byte for byte.
    for (const auto& [name, text] : c.files)
      EXPECT_EQ(base::fs::read_file(dir_.path() / "State" / name).value_or(""), text) << c.name << ": " << name;
    // The current file may exist after loading exactly when the row put it there; with legacy
    // files alone, the migrated settings stay in memory.
    EXPECT_EQ(std::filesystem::exists(file()), [&] {
      for (const auto& f : c.files)
        if (f.first == kFileName) return true;
      return false;
    }()) << c.name << ": loading writes nothing";
  }
}

TEST_F(PreferencesFiles, UnreadableFileIsItsOwnSentence) {
  // There, but no file to read (a folder in its place): unreadable, not absent.
  ASSERT_TRUE(base::fs::make_private_dir(file()).has_value());
  // Differs from both neighbours of this case: an absent file loads as defaults, and a readable
  // file with bad content gives kInvalid.
  EXPECT_EQ(load(dir_.path()), std::unexpected(std::string(kCannotRead)));
}

TEST_F(PreferencesFiles, WriteSetsADamagedFileAsideOnlyWhenAsked) {
  put(kFileName, "damaged bytes");
  Preferences p;
  // A value other than the default, so that the load further down proves the file was read; an
  // absent file would yield toggle false.
  p.toggle = true;
  ASSERT_TRUE(write(dir_.path(), p).has_value());
  // Without the flag the old bytes are replaced and no copy is kept.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "State" / "window-shell-preferences.json.damaged"));

  // The first write replaced these bytes, so they are put back before the second round.
  put(kFileName, "damaged bytes");
  ASSERT_TRUE(write(dir_.path(), p, /*damaged=*/true).has_value());
  EXPECT_EQ(base::fs::read_file(dir_.path() / "State" / "window-shell-preferences.json.damaged").value_or(""),
            "damaged bytes");
  // Setting the old file aside must not cost the new one: the saved settings are in place under
  // the usual name.
  EXPECT_EQ(load(dir_.path()), p);

  // No folder to write into: the sentence, nothing else.
  base::testing::TempDir empty;
  // This root has no State folder, and write reports that instead of creating it.
  EXPECT_EQ(write(empty.path(), p), std::unexpected(std::string(kCouldNotSave)));
}

TEST(Preferences, ShortcutTextsAsHotkeys) {
  constexpr auto kCtrlShift = platform::keys::kControl | platform::keys::kShift;
  // F10 is key code 121 here, which makes the 120 used further down F9, the fallback's key.
  EXPECT_EQ(shortcut("Ctrl+Shift+F10"), (Hotkey{kCtrlShift, 121}));
  // Names and letters are read without regard to case, and the letter is stored as its capital.
  EXPECT_EQ(shortcut("win+alt+k"), (Hotkey{platform::keys::kSuper | platform::keys::kAlt, 'K'}));
  // Fn+K and modifiers alone cannot be expressed as a Hotkey, so they get kInvalidShortcut, while
  // "cmd" fails earlier with the grammar's own sentence.
  EXPECT_EQ(shortcut("Fn+K").error(), shortcuts::kInvalidShortcut);
  EXPECT_EQ(shortcut("Ctrl+Alt").error(), shortcuts::kInvalidShortcut);
  EXPECT_EQ(shortcut("cmd").error(), shortcuts::kNeedsModifiers);

  struct Case {
    std::string_view text;
    // Three outcomes: a hotkey to register, an accepted text with nothing to register (the empty
    // optional), or a refusal.
    std::expected<std::optional<Hotkey>, std::string> want;
  };
  // Ctrl+Alt is an error for shortcut but a valid empty answer here.
  const Case cases[] = {
      {"Ctrl+Alt", std::optional<Hotkey>{}},
      {"Fn", std::optional<Hotkey>{}},
      {"Ctrl+Shift+F10", std::optional<Hotkey>(Hotkey{kCtrlShift, 121})},
      {"a+b", std::unexpected(std::string(shortcuts::kKeyNeedsModifier))},
      // Tap-only texts still go through the grammar.
      {"Cmd+Cmd", std::unexpected(std::string(shortcuts::kDuplicateModifier))},
      {"Fn+Fn", std::unexpected(std::string(shortcuts::kDuplicateModifier))},
      {"Shift", std::unexpected(std::string(shortcuts::kNeedsModifiers))},
  };
  for (const auto& c : cases) EXPECT_EQ(registered(c.text), c.want) << c.text;

  // A recording chord only the key hook can see registers the fallback instead.
  EXPECT_EQ(recording_registration(Preferences{}).value(), std::optional<Hotkey>(Hotkey{kCtrlShift, 120}));
  // Ctrl+Space can be registered directly, so its own key, 32, is returned and not the fallback.
  EXPECT_EQ(recording_registration(Preferences{"Ctrl+Space", "Ctrl+Shift+F10", false}).value(),
            std::optional<Hotkey>(Hotkey{platform::keys::kControl, 32}));
  // Recording comes first and cancel second: Fn is replaced by the fallback with 120, followed by
  // Ctrl+Shift+F10 with 121.
  EXPECT_EQ(hotkey_set(Preferences{}).value(), (std::vector<Hotkey>{{kCtrlShift, 120}, {kCtrlShift, 121}}));
  // A cancel made of modifiers alone has no hotkey, so the set holds one entry, not an empty
  // placeholder.
  EXPECT_EQ(hotkey_set(Preferences{"Ctrl+Alt+D", "Ctrl+Alt", false}).value(),
            (std::vector<Hotkey>{{platform::keys::kControl | platform::keys::kAlt, 'D'}}));
}

}  // namespace
}  // namespace preferences

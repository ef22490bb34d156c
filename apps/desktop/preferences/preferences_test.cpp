#include "apps/desktop/preferences/preferences.h"

#include <gtest/gtest.h>

#include "apps/desktop/shortcuts/chord.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/testing/temp_dir.h"

namespace preferences {
namespace {

using platform::keys::Hotkey;

TEST(Preferences, LoadTakesDefaultsForWhatIsMissingAndRefusesWhatIsWrong) {
  base::testing::TempDir dir;
  EXPECT_EQ(load(dir.path()), Preferences{});  // no file at all
  ASSERT_TRUE(base::fs::make_private_dir(dir.path() / "State").has_value());

  struct Case {
    std::string text;
    std::optional<Preferences> want;
  };
  const Case cases[] = {
      {R"({"recording":"Ctrl+Alt","toggle":true,"theme":"dark"})", Preferences{"Ctrl+Alt", "Ctrl+Shift+F10", true}},
      {R"({"cancel":"Ctrl+Shift+X"})", Preferences{"Fn", "Ctrl+Shift+X", false}},
      {R"({"paste_into":"start","preserve_clipboard":true,"private_clipboard":true})",
       Preferences{"Fn", "Ctrl+Shift+F10", false, "start", true, true}},
      {R"({"preserve_clipboard":1})", std::nullopt},
      {R"({"toggle":"yes"})", std::nullopt},
      {R"({"toggle":true,"toggle":false})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(base::fs::write_file_atomically(dir.path() / "State" / kFileName, c.text).has_value());
    auto got = load(dir.path());
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_EQ(got.error(), kUnreadable) << c.text;
    }
  }
}

TEST(Preferences, ShortcutTextsAsHotkeys) {
  constexpr auto kCtrlShift = platform::keys::kControl | platform::keys::kShift;
  EXPECT_EQ(shortcut("Ctrl+Shift+F10"), (Hotkey{kCtrlShift, 121}));
  EXPECT_EQ(shortcut("win+alt+k"), (Hotkey{platform::keys::kSuper | platform::keys::kAlt, 'K'}));
  EXPECT_EQ(shortcut("Fn+K").error(), shortcuts::kInvalidShortcut);
  EXPECT_EQ(shortcut("Ctrl+Alt").error(), shortcuts::kInvalidShortcut);
  EXPECT_EQ(shortcut("cmd").error(), shortcuts::kNeedsModifiers);

  EXPECT_EQ(registered("Ctrl+Alt").value(), std::optional<Hotkey>{});
  EXPECT_EQ(registered("Fn").value(), std::optional<Hotkey>{});
  EXPECT_EQ(registered("Ctrl+Shift+F10").value(), std::optional<Hotkey>(Hotkey{kCtrlShift, 121}));
  EXPECT_EQ(registered("a+b").error(), shortcuts::kKeyNeedsModifier);

  // A recording chord only the key hook can see registers the fallback instead.
  EXPECT_EQ(recording_registration(Preferences{}).value(), std::optional<Hotkey>(Hotkey{kCtrlShift, 120}));
  EXPECT_EQ(recording_registration(Preferences{"Ctrl+Space", "Ctrl+Shift+F10", false}).value(),
            std::optional<Hotkey>(Hotkey{platform::keys::kControl, 32}));
}

}  // namespace
}  // namespace preferences

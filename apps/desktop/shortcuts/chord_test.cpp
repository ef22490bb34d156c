/*
 * Checks by example how shortcut texts become chords, how physical keys become codes, and that the
 * page's shared vectors agree with both. The plain tests loop over local tables and print the
 * row's text or keysym when a check fails. The SharedVectors tests read a JSON file from the
 * source tree, found through PZ_SOURCE_DIR, and compare chords as sets because key order carries
 * no meaning there.
 */
#include "apps/desktop/shortcuts/chord.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <variant>

#include "apps/desktop/shortcuts/key_codes.h"
#include "base/fs/read.h"
#include "base/json/document.h"

namespace shortcuts {
namespace {

using Outcome = std::variant<Chord, std::string_view>;

// One text with its expected result: the alternative held by want decides whether the text must
// parse to that chord or fail with that message.
struct Case {
  std::string text;
  Outcome want;
};

TEST(Chord, Grammar) {
  // Chords are compared as ordered lists, so the codes must follow the text: "ctrl+shift" is 17
  // then 16. Function keys count up from 112 for F1, which puts F10 at 121 and F20 at 131, while a
  // lone "f" is the letter, 70.
  const std::vector<Case> cases = {
      {"fn", Chord{255}},
      {"GLOBE", Chord{255}},
      {"Fn", Chord{255}},
      {"fn+globe", kDuplicateModifier},
      {"cmd", kNeedsModifiers},
      {"shift", kNeedsModifiers},
      {"ctrl+shift", Chord{17, 16}},
      {"⌘+⌥", Chord{91, 18}},
      {"a", kKeyNeedsModifier},
      {"space", kKeyNeedsModifier},
      {"cmd+a+b", kKeyNeedsModifier},
      {"a+cmd", kKeyNeedsModifier},
      {"", kKeyNeedsModifier},
      {" cmd  +  space ", Chord{91, 32}},
      {"ctrl+shift+f10", Chord{17, 16, 121}},
      {"cmd+f01", Chord{91, 112}},
      {"cmd+f", Chord{91, 70}},
      {"cmd+F20", Chord{91, 131}},
      {"ctrl+escape", Chord{17, 27}},
      {"alt+backspace", Chord{18, 8}},
      {"cmd+7", Chord{91, 55}},
      {"cmd+", kUnsupportedKey},
      {"cmd+f0", kUnsupportedKey},
      {"cmd+f21", kUnsupportedKey},
      {"cmd+f-1", kUnsupportedKey},
      {"cmd+return", kUnsupportedKey},
      {"cmd+,", kUnsupportedKey},
      {"cmd+command+a", kDuplicateModifier},
      {"alt+option+x", kDuplicateModifier},
      {"win+a", Chord{91, 65}},
      {"super+a", Chord{91, 65}},
      {"meta+a", Chord{91, 65}},
      {"⌃+⇧+é", kUnsupportedKey},
      {"ctrl+\u00df", kUnsupportedKey},  // upper-cases to "SS", still no key
  };
  for (const auto& c : cases) {
    auto got = keys(c.text);
    if (const auto* chord = std::get_if<Chord>(&c.want)) {
      // Stops the test before a missing chord is dereferenced. The message after << is only
      // evaluated on failure, so error() is not touched when there is a value.
      ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *chord) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error(), std::get<std::string_view>(c.want)) << c.text;
    }
  }
}

TEST(Chord, LengthLimitIsInBytes) {
  // 80 bytes parse (78 blanks around a valid chord); 81 fail whatever they hold.
  const std::string eighty = "ctrl+shift+a" + std::string(68, ' ');
  // The chord text is 12 bytes and the padding 68, so editing either one trips this check before
  // the limit is tested at the wrong length.
  ASSERT_EQ(eighty.size(), 80u);
  EXPECT_EQ(keys(eighty), (Chord{17, 16, 65}));
  // The extra space would vanish in trimming, so this shows that the limit applies to the raw
  // text.
  EXPECT_EQ(keys(eighty + " ").error(), kInvalidShortcut);
}

TEST(Chord, ModifierOnlyAndTapOnly) {
  struct Row {
    std::string_view text;
    bool modifiers_only;
    bool tap;
  };
  // "cmd" is true in both columns although keys() rejects it: a text of modifiers alone counts
  // without having to be a valid chord. In "ctrl++alt" the empty middle part is no modifier name,
  // so both are false.
  const Row rows[] = {
      {"Fn", true, true},          {"Ctrl+Alt", true, true},   {"fn+k", false, true},
      {"Ctrl+Shift+F10", false, false}, {"cmd", true, true},   {"ctrl++alt", false, false},
      {"fn+k+j", false, false},    // not a valid chord, and not modifiers only
  };
  for (const auto& r : rows) {
    EXPECT_EQ(modifier_only(r.text), r.modifiers_only) << r.text;
    EXPECT_EQ(tap_only(r.text), r.tap) << r.text;
  }
}

TEST(Chord, GenericCodesFoldBothSides) {
  EXPECT_EQ(generic(kLeftShift), kShift);
  EXPECT_EQ(generic(kRightShift), kShift);
  EXPECT_EQ(generic(kLeftControl), kControl);
  EXPECT_EQ(generic(kRightControl), kControl);
  EXPECT_EQ(generic(kLeftOption), kOption);
  EXPECT_EQ(generic(kRightOption), kOption);
  EXPECT_EQ(generic(kRightCommand), kCommand);
  EXPECT_EQ(generic(kFn), kFn);
  EXPECT_EQ(generic(65), 65);
}

TEST(KeyCodes, X11Table) {
  struct Row {
    std::uint32_t keycode;
    std::uint32_t keysym;
    Code code;
  };
  // Mapped keys take their code from the keysym, so XK_a and XK_A both give 65. Unmapped ones add
  // the keycode to kUnmappedBase, which keeps them distinct: Return is 4096 + 36 = 4132.
  const Row rows[] = {
      {38, XK_a, 65},          {52, XK_z, 90},           {38, XK_A, 65},         {19, XK_0, 48},
      {18, XK_9, 57},          {67, XK_F1, 112},         {76, XK_F10, 121},      {198, XK_F20, 131},
      {65, XK_space, 32},      {22, XK_BackSpace, 8},    {9, XK_Escape, 27},     {133, XK_Super_L, 91},
      {134, XK_Super_R, 92},   {50, XK_Shift_L, 160},    {62, XK_Shift_R, 161},  {37, XK_Control_L, 162},
      {105, XK_Control_R, 163}, {64, XK_Alt_L, 164},     {108, XK_Alt_R, 165},   {108, XK_ISO_Level3_Shift, 165},
      {200, kFnKeysym, 255},
      // Keys no chord names: Return, Tab, Caps Lock, a keypad digit, F21, a key with no keysym.
      {36, XK_Return, 4096 + 36}, {23, XK_Tab, 4096 + 23}, {66, XK_Caps_Lock, 4096 + 66},
      {87, XK_KP_1, 4096 + 87},   {199, XK_F21, 4096 + 199}, {94, 0, 4096 + 94},
  };
  for (const auto& r : rows) EXPECT_EQ(physical(r.keycode, r.keysym), r.code) << r.keysym;
}

// The shortcut notation's shared cases: every text the page stores reads here into the same keys,
// and two stored texts conflict on the page exactly when they read into the same chord here.
class SharedVectors : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests never see unloaded
  // vectors. The variable is checked for null before a path is built from it.
  void SetUp() override {
    const char* source = std::getenv("PZ_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    auto text = base::fs::read_file(std::filesystem::path(source) / "web/src/shortcut/testdata/vectors.json");
    ASSERT_TRUE(text.has_value()) << text.error().describe();
    auto parsed = base::json::parse_value(*text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().describe();
    vectors = std::move(*parsed);
  }
  // Drops the order, since the expected set is built from flags that do not say in which order the
  // text names its modifiers.
  static std::set<Code> codes(const Chord& chord) { return {chord.begin(), chord.end()}; }
  base::json::Value vectors;
};

TEST_F(SharedVectors, StoredTextsReadAsTheirChord) {
  int checked = 0;
  for (const auto& c : vectors.at("chords")) {
    if (c.at("stored").is_null()) continue;
    const auto& want = c.at("chord");
    std::set<Code> expected;
    if (want.at("fn").get<bool>()) expected.insert(kFn);
    if (want.at("ctrl").get<bool>()) expected.insert(kControl);
    if (want.at("alt").get<bool>()) expected.insert(kOption);
    if (want.at("shift").get<bool>()) expected.insert(kShift);
    if (want.at("meta").get<bool>()) expected.insert(kCommand);
    const auto stored = c.at("stored").get<std::string>();
    auto got = keys(stored);
    ASSERT_TRUE(got.has_value()) << stored << ": " << got.error();
    if (!want.at("key").is_null()) {
      // keys() refuses a key without a modifier, so Ctrl is borrowed to learn the key's code. For
      // a key "a" this gives {17, 65}, and back() takes the 65.
      auto key = keys("ctrl+" + want.at("key").get<std::string>());
      ASSERT_TRUE(key.has_value()) << stored;
      expected.insert(key->back());
      EXPECT_EQ(got->back(), key->back()) << stored << ": the key comes last";
    }
    EXPECT_EQ(codes(*got), expected) << stored;
    ++checked;
  }
  // Without this, an empty list or one with only null stored texts would pass having compared
  // nothing.
  EXPECT_GT(checked, 0);
}

TEST_F(SharedVectors, ConflictsAreEqualChords) {
  for (const auto& c : vectors.at("conflicts")) {
    if (c.at("candidate").is_null() || c.at("other").is_null()) continue;
    const auto candidate = keys(c.at("candidate").get<std::string>());
    const auto other = keys(c.at("other").get<std::string>());
    // A text that does not parse conflicts with nothing, and the short circuit keeps a failed
    // result from being dereferenced.
    const bool same = candidate && other && codes(*candidate) == codes(*other);
    // Only whether result is null matters here; what a non-null result says is not compared.
    EXPECT_EQ(same, !c.at("result").is_null()) << c.at("candidate") << " / " << c.at("other");
  }
}

}  // namespace
}  // namespace shortcuts

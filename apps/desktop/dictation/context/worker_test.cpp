#include "apps/desktop/dictation/context/worker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "apps/desktop/dictation/context/sources_fake.h"
#include "base/clock_fake.h"
#include "platform/accessibility/accessibility_fake.h"

namespace shell::context {
namespace {

using cleanup::modes::ContextPolicy;
using cleanup::modes::ModeKind;
using cleanup::modes::ModeProfile;
using platform::accessibility::AccessibilityFake;
using platform::accessibility::FakeElement;
using platform::accessibility::Range;
using namespace std::chrono_literals;

constexpr std::int32_t kEditor = 100;
constexpr double kLaunched = 1'700'000'000.25;

ModeProfile profile(ModeKind kind, ContextPolicy policy) {
  ModeProfile p;
  p.id = "mode";
  p.kind = kind;
  p.context = policy;
  return p;
}

const ModeProfile kCommand = profile(ModeKind::command, {false, true, false});
const ModeProfile kSuperAll = profile(ModeKind::super, {true, true, true});

class ContextReaderTest : public ::testing::Test {
 protected:
  ContextReaderTest() {
    target = sources->launch(kEditor, kLaunched, "Editor", "org.example.editor");
    accessibility->focus(kEditor, FakeElement{"field", false, "selected words", Range{4, 14}});
  }

  std::shared_ptr<AccessibilityFake> accessibility = std::make_shared<AccessibilityFake>();
  std::shared_ptr<SourcesFake> sources = std::make_shared<SourcesFake>();
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<ContextReader> reader = make_reader(accessibility, sources, clock);
  Target target;
};

TEST_F(ContextReaderTest, ModesThatAskForNothingGetAnEmptySnapshotWithoutReading) {
  sources->copy("clip");
  for (const auto& p : {profile(ModeKind::regular, {true, true, true}), profile(ModeKind::super, {})}) {
    auto got = reader->capture("r1", p, std::nullopt);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, ContextSnapshot{});
  }
  EXPECT_EQ(accessibility->reads(), 0);
}

TEST_F(ContextReaderTest, SuperModeReadsEverythingItsPolicyAllows) {
  sources->copy("on the clipboard");
  auto got = reader->capture("r1", kSuperAll, target);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, (ContextSnapshot{"Editor (org.example.editor)", "selected words", "on the clipboard"}));
}

TEST_F(ContextReaderTest, ClipboardAloneNeedsNoTarget) {
  sources->copy("only this");
  auto got = reader->capture("r1", profile(ModeKind::super, {false, false, true}), std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->clipboard, "only this");
}

TEST_F(ContextReaderTest, ClipboardTextIsBoundedInUnitsAndBytes) {
  std::string e_acute;
  for (int i = 0; i < 32769; ++i) e_acute += "\xC3\xA9";  // 32,769 units, 65,538 bytes
  struct Case {
    std::string text;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {std::string(65536, 'a'), std::nullopt},
      {std::string(65537, 'a'), kClipboardTooLarge},
      {e_acute, kClipboardTooLarge},
      {"bad \xFF bytes", kInvalidText},
  };
  const auto clipboard_only = profile(ModeKind::super, {false, false, true});
  for (const auto& c : cases) {
    sources->copy(c.text);
    auto got = reader->capture("r1", clipboard_only, std::nullopt);
    if (c.refusal) {
      EXPECT_EQ(got, std::unexpected(std::string(*c.refusal))) << c.text.size();
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(got->clipboard, c.text);
    }
  }
}

TEST_F(ContextReaderTest, ClipboardChangeDuringTheReadFailsEvenWithoutText) {
  sources->copy(std::nullopt);
  sources->set_on_clipboard_read([this] { sources->copy(std::nullopt); });
  EXPECT_EQ(reader->capture("r1", profile(ModeKind::super, {false, false, true}), std::nullopt),
            std::unexpected(std::string(kClipboardChanged)));
}

TEST_F(ContextReaderTest, TargetMustStillBeTheFrontmostRunningOtherApplication) {
  struct Case {
    const char* name;
    std::function<std::optional<Target>(SourcesFake&, Target)> arrange;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"none recorded", [](SourcesFake&, Target) { return std::optional<Target>(); }, kNoTarget},
      {"this process",
       [](SourcesFake& s, Target) { return std::optional(s.launch(s.own_pid_, 5.0, "Self", "self")); },
       kFocusChangedBefore},
      {"relaunched under the same pid",
       [](SourcesFake& s, Target t) {
         s.launch(t.pid, kLaunched + 1e-6, "Editor", "org.example.editor");
         return std::optional(t);
       },
       kFocusChangedBefore},
      {"another application in front",
       [](SourcesFake& s, Target t) {
         s.launch(200, 9.0, "Other", "org.example.other");
         return std::optional(t);
       },
       kFocusChangedBefore},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<SourcesFake>();
    const Target t = fresh->launch(kEditor, kLaunched, "Editor", "org.example.editor");
    auto r = make_reader(accessibility, fresh, clock);
    const auto given = c.arrange(*fresh, t);
    EXPECT_EQ(r->capture("r1", kSuperAll, given), std::unexpected(std::string(c.refusal))) << c.name;
  }
}

TEST_F(ContextReaderTest, ApplicationNeedsBothNames) {
  sources->set_running({kEditor, kLaunched, false, "Editor", std::nullopt});
  EXPECT_EQ(reader->capture("r1", profile(ModeKind::super, {true, false, false}), target),
            std::unexpected(std::string(kApplicationUnavailable)));
}

TEST_F(ContextReaderTest, SelectionRefusals) {
  struct Case {
    const char* name;
    ModeProfile mode;
    FakeElement element;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"password field", kSuperAll, {"field", true, "secret", Range{0, 6}}, kSecureTextField},
      // An unreadable selection is no failure of its own; Command mode then has nothing to replace.
      {"command, unreadable text", kCommand, {"field", false, std::nullopt, Range{0, 0}}, kCommandNeedsSelection},
      {"command, blank text", kCommand, {"field", false, " \n", Range{0, 2}}, kCommandNeedsSelection},
      {"command, negative range", kCommand, {"field", false, "words", Range{-1, 5}},
       platform::accessibility::kNoVerifiableSelection},
      {"oversized selection", kSuperAll, {"field", false, std::string(65537, 'x'), Range{0, 65537}}, kPassageTooLarge},
  };
  for (const auto& c : cases) {
    accessibility->focus(kEditor, c.element);
    EXPECT_EQ(reader->capture("r1", c.mode, target), std::unexpected(std::string(c.refusal))) << c.name;
  }
}

TEST_F(ContextReaderTest, FocusMovingDuringTheCaptureFailsIt) {
  accessibility->set_on_read([this] { sources->launch(200, 9.0, "Other", "org.example.other"); });
  EXPECT_EQ(reader->capture("r1", kSuperAll, target), std::unexpected(std::string(kFocusChangedDuring)));
}

TEST_F(ContextReaderTest, RetainedSelectionStaysValidUntilAnythingDiffers) {
  ASSERT_TRUE(reader->capture("r1", kCommand, target).has_value());
  EXPECT_TRUE(reader->valid("r1"));
  EXPECT_FALSE(reader->valid("r2"));

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"text", [&] { accessibility->focus(kEditor, FakeElement{"field", false, "selected word", Range{4, 14}}); }},
      {"range", [&] { accessibility->focus(kEditor, FakeElement{"field", false, "selected words", Range{5, 14}}); }},
      {"element", [&] { accessibility->focus(kEditor, FakeElement{"other", false, "selected words", Range{4, 14}}); }},
      {"frontmost", [&] { sources->launch(200, 9.0, "Other", "org.example.other"); }},
      {"secure input", [&] { accessibility->set_secure_input(true); }},
  };
  for (const auto& c : cases) {
    accessibility->focus(kEditor, FakeElement{"field", false, "selected words", Range{4, 14}});
    sources->launch(kEditor, kLaunched, "Editor", "org.example.editor");
    accessibility->set_secure_input(false);
    ASSERT_TRUE(reader->valid("r1")) << c.name;
    c.change();
    EXPECT_FALSE(reader->valid("r1")) << c.name;
  }
}

TEST_F(ContextReaderTest, ForgetClearsOnlyItsRecordingOrEverything) {
  ASSERT_TRUE(reader->capture("r1", kCommand, target).has_value());
  ASSERT_TRUE(reader->forget("r2").has_value());
  EXPECT_TRUE(reader->valid("r1"));
  ASSERT_TRUE(reader->forget(std::nullopt).has_value());
  EXPECT_FALSE(reader->valid("r1"));

  // A failed capture clears what an earlier one retained.
  ASSERT_TRUE(reader->capture("r1", kCommand, target).has_value());
  accessibility->focus(kEditor, FakeElement{"field", true, "x", Range{0, 1}});
  EXPECT_FALSE(reader->capture("r2", kCommand, target).has_value());
  accessibility->focus(kEditor, FakeElement{"field", false, "selected words", Range{4, 14}});
  EXPECT_FALSE(reader->valid("r1"));
}

// Holds the worker inside an element read until released.
struct Held {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::once_flag once;
  void hold() {
    std::call_once(once, [&] {
      entered.set_value();
      released.wait();
    });
  }
};

TEST_F(ContextReaderTest, EightWaitingRequestsMakeTheNextCaptureBusy) {
  Held held;
  accessibility->set_on_read([&] { held.hold(); });
  std::jthread first([&] { (void)reader->capture("r0", kCommand, target); });
  held.entered.get_future().wait();
  for (int i = 0; i < 8; ++i) reader->forget_later(std::nullopt);
  EXPECT_EQ(reader->capture("r1", kCommand, target), std::unexpected(std::string(kCaptureBusy)));
  held.release.set_value();
}

TEST_F(ContextReaderTest, AnswerAfterTheWaitLeavesNoRetainedSelection) {
  Held held;
  accessibility->set_on_read([&] { held.hold(); });
  auto late = std::async(std::launch::async, [&] { return reader->capture("r1", kCommand, target); });
  held.entered.get_future().wait();
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(5s);
  EXPECT_EQ(late.get(), std::unexpected(std::string(kCaptureTimedOut)));
  held.release.set_value();
  // The selection is still there and unchanged: only the lost answer can make this false.
  EXPECT_FALSE(reader->valid("r1"));
}

}  // namespace
}  // namespace shell::context

#include "apps/desktop/shortcuts/hook.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "apps/desktop/shortcuts/key_codes.h"
#include "base/clock_fake.h"
#include "base/testing/wait.h"
#include "platform/keys/key_hook_fake.h"

namespace shortcuts {
namespace {

using platform::keys::KeyEvent;

// X key codes of a common PC keyboard, with the keysyms that name them.
struct Key {
  std::uint32_t keycode;
  std::uint32_t keysym;
};
constexpr Key kCtrlL{37, XK_Control_L}, kCtrlR{105, XK_Control_R}, kShiftL{50, XK_Shift_L}, kSuperL{133, XK_Super_L},
    kSpace{65, XK_space}, kA{38, XK_a}, kF10{76, XK_F10}, kFnKey{200, kFnKeysym};

struct Stroke {
  Key key;
  bool down;
};

// Plays strokes through one chord's state the way the hook does (it tracks the held modifiers
// itself) and gives the edges in order.
std::vector<bool> play(std::string_view chord_text, const std::vector<Stroke>& strokes) {
  const Chord chord = *keys(chord_text);
  ChordState state;
  std::set<Code> modifiers;
  std::vector<bool> edges;
  for (const auto& s : strokes) {
    const Code code = physical(s.key.keycode, s.key.keysym);
    if (side_modifier(code)) {
      if (s.down) modifiers.insert(code);
      else modifiers.erase(code);
    }
    if (auto e = step(state, chord, code, s.down, modifiers)) edges.push_back(*e);
  }
  return edges;
}

TEST(ChordState, Matching) {
  struct Case {
    std::string_view name;
    std::string_view chord;
    std::vector<Stroke> strokes;
    std::vector<bool> edges;
  };
  const Case cases[] = {
      {"fn alone presses and releases", "Fn", {{kFnKey, true}, {kFnKey, false}}, {true, false}},
      {"the press comes with the key and the release with the last key up",
       "Ctrl+Shift+Space",
       {{kCtrlL, true}, {kShiftL, true}, {kSpace, true}, {kSpace, false}, {kShiftL, false}, {kCtrlL, false}},
       {true, false}},
      {"an extra modifier held gives no press",
       "Ctrl+Shift+Space",
       {{kSuperL, true}, {kCtrlL, true}, {kShiftL, true}, {kSpace, true}},
       {}},
      {"the right-hand modifier stands for the modifier", "Ctrl+Shift+Space",
       {{kCtrlR, true}, {kShiftL, true}, {kSpace, true}}, {true}},
      {"both sides of a modifier held still match", "Ctrl+Shift+Space",
       {{kCtrlL, true}, {kCtrlR, true}, {kShiftL, true}, {kSpace, true}}, {true}},
      {"key repeat presses once", "Ctrl+Shift+F10",
       {{kCtrlL, true}, {kShiftL, true}, {kF10, true}, {kF10, true}, {kF10, true}}, {true}},
      {"another key while latched keeps the chord down", "Ctrl+Shift+F10",
       {{kCtrlL, true}, {kShiftL, true}, {kF10, true}, {kA, true}, {kA, false}, {kF10, false}, {kShiftL, false}},
       {true}},
      {"modifiers only press when the second goes down", "Ctrl+Shift",
       {{kCtrlL, true}, {kShiftL, true}, {kCtrlL, false}, {kShiftL, false}}, {true, false}},
      {"a modifier going down last completes the chord", "Ctrl+Space", {{kSpace, true}, {kCtrlL, true}}, {true}},
      {"fn is ignored by a chord without it", "Ctrl+Shift",
       {{kCtrlL, true}, {kFnKey, true}, {kShiftL, true}}, {true}},
  };
  for (const auto& c : cases) EXPECT_EQ(play(c.chord, c.strokes), c.edges) << c.name;
  // A text that does not parse becomes the empty chord, which nothing matches.
  ChordState state;
  EXPECT_FALSE(step(state, Chord{}, kCommand, true, {kCommand}).has_value());
}

// The hook's threads over the in-memory keyboard and a fake clock.
class HookTest : public ::testing::Test {
 protected:
  HookTest() : clock(std::make_shared<base::FakeClock>()), keyboard(std::make_shared<platform::keys::FakeKeyHook>()) {}

  void start(std::string_view recording, std::string_view cancel) {
    HookCallbacks callbacks;
    callbacks.quitting = [this] { return quitting.load(); };
    callbacks.held = [this] { return held.load(); };
    callbacks.edge = [this](const Edge& e) { (void)edges.try_send(Edge(e)); };
    callbacks.fn_capture = [this](const FnCapture& f) { (void)captures.try_send(FnCapture(f)); };
    hook = std::make_unique<Hook>(keyboard, clock, callbacks, recording, cancel);
    ASSERT_TRUE(keyboard->wait_opened(1));
  }
  void type(Key key, bool down) { keyboard->type(KeyEvent{key.keycode, key.keysym, down}); }
  void tap(Key key) {
    type(key, true);
    type(key, false);
  }
  std::optional<Edge> next_edge() {
    auto real = base::system_clock();
    return edges.recv_until(*real, real->now() + base::testing::kWait, {});
  }
  // Moves the fake clock to the tap thread's next wake-up, each time it waits, until it has opened
  // `n` watches.
  void run_until_opened(int n) {
    for (int i = 0; i < 20 && !keyboard->wait_opened(n, std::chrono::milliseconds(50)); ++i) {
      ASSERT_TRUE(clock->wait_for_waiters(1));
      if (auto next = clock->next_deadline(); next && *next > clock->now()) clock->advance(*next - clock->now());
    }
    ASSERT_TRUE(keyboard->wait_opened(n));
  }

  std::shared_ptr<base::FakeClock> clock;
  std::shared_ptr<platform::keys::FakeKeyHook> keyboard;
  std::atomic<bool> quitting{false}, held{false};
  base::sync::Channel<Edge> edges{64};
  base::sync::Channel<FnCapture> captures{64};
  std::unique_ptr<Hook> hook;
};

TEST_F(HookTest, EdgesOfBothChordsReachTheConsumer) {
  start("Ctrl+Space", "Ctrl+Shift+F10");
  type(kCtrlL, true);
  tap(kSpace);
  type(kCtrlL, false);
  type(kShiftL, true);
  type(kCtrlL, true);
  tap(kF10);
  auto e1 = next_edge(), e2 = next_edge(), e3 = next_edge();
  ASSERT_TRUE(e1 && e2 && e3);
  EXPECT_EQ(e1->chord, Which::recording);
  EXPECT_TRUE(e1->pressed);
  EXPECT_EQ(e2->chord, Which::recording);
  EXPECT_FALSE(e2->pressed);
  EXPECT_EQ(e3->chord, Which::cancel);
  EXPECT_TRUE(e3->pressed);
  EXPECT_TRUE(hook->active());
}

TEST_F(HookTest, ConfigureReplacesTheChords) {
  start("Ctrl+Space", "Ctrl+Shift+F10");
  hook->configure("Ctrl+A", "Ctrl+Shift+F10");
  type(kCtrlL, true);
  tap(kSpace);  // the old chord: nothing
  tap(kA);
  auto e = next_edge();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->chord, Which::recording);
  EXPECT_TRUE(e->pressed);
}

TEST_F(HookTest, CapturingReportsFnAndNoChordEdges) {
  start("Fn", "Ctrl+Shift+F10");
  hook->set_capturing(true);
  type(kCtrlL, true);
  tap(kFnKey);
  type(kCtrlL, false);
  auto real = base::system_clock();
  auto down = captures.recv_until(*real, real->now() + base::testing::kWait, {});
  auto up = captures.recv_until(*real, real->now() + base::testing::kWait, {});
  ASSERT_TRUE(down && up);
  EXPECT_TRUE(down->pressed);
  EXPECT_TRUE(down->ctrl);
  EXPECT_FALSE(down->shift);
  EXPECT_FALSE(up->pressed);
  hook->set_capturing(false);
  tap(kFnKey);
  auto e = next_edge();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->pressed);  // the first edge after capturing: nothing came while capturing
}

// A quit closes the watch; when the quit is abandoned the hook watches again instead of ending.
TEST_F(HookTest, QuitPausesTheWatchAndAnAbandonedQuitResumesIt) {
  start("Ctrl+Space", "Ctrl+Shift+F10");
  ASSERT_TRUE(keyboard->wait_pumped());
  quitting = true;
  hook->waker()();  // the watch closes when woken, with no time passing
  ASSERT_TRUE(keyboard->wait_watching(false));
  // Still quitting after the pause: no new watch.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock->wait_for_waiters(1));
    clock->advance(kTapRetry);
  }
  EXPECT_FALSE(keyboard->wait_opened(2, std::chrono::milliseconds(50)));
  EXPECT_FALSE(hook->active());

  quitting = false;
  run_until_opened(2);
  type(kCtrlL, true);
  tap(kSpace);
  auto e = next_edge();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->pressed);

  // A quit that comes once the hook is gone wakes nothing, safely.
  auto wake = hook->waker();
  hook.reset();
  wake();
}

// A watch lost during a hold: the new watch ends the hold with a release, so no dictation stays
// recording for a key the hook never saw go up.
TEST_F(HookTest, ANewWatchReleasesAHoldInProgress) {
  start("Ctrl+Space", "Ctrl+Shift+F10");
  held = true;
  keyboard->lose();
  run_until_opened(2);
  auto e = next_edge();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->chord, Which::recording);
  EXPECT_FALSE(e->pressed);
}

}  // namespace
}  // namespace shortcuts

#include "apps/desktop/dictation/hotkeys.h"

#include <X11/keysym.h>

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/app/handlers.h"
#include "apps/desktop/dictation/dictation.h"
#include "apps/desktop/panel/notices_fake.h"
#include "apps/desktop/shortcuts/key_codes.h"
#include "platform/frontmost/frontmost_fake.h"
#include "platform/keys/global_shortcuts_fake.h"
#include "platform/keys/key_hook_fake.h"

namespace shell {
namespace {

using Json = base::json::Value;
using platform::keys::Hotkey;
using platform::keys::KeyEvent;

constexpr std::string_view kEpoch = "6f1c1e3c-2d6b-4b8e-9d7e-0a1b2c3d4e5f";
constexpr KeyEvent kCtrlDown{37, XK_Control_L, true}, kCtrlUp{37, XK_Control_L, false}, kSpaceDown{65, XK_space, true},
    kSpaceUp{65, XK_space, false};
constexpr Hotkey kCtrlShiftF9{platform::keys::kControl | platform::keys::kShift, 120};
constexpr Hotkey kCtrlShiftF10{platform::keys::kControl | platform::keys::kShift, 121};

// The recording and cancel shortcuts over the in-memory keyboard and hotkeys, with the page played
// by the test: it answers each start with a capturing snapshot.
class HotkeysTest : public ShellFixture {
 protected:
  // With `page_ready` false the main page has sent no state yet, as while the program starts.
  void start(preferences::Preferences prefs, bool page_ready = true) {
    app_->state->preferences.set(std::move(prefs));
    app_->keyboard = keyboard_;
    app_->hotkeys = hotkeys_;
    app_->notices = notices_;
    hotkeys_->set_handler([this](const Hotkey& h, bool pressed) { global_shortcut(app_, h, pressed); });
    ASSERT_TRUE(start_shortcuts(app_).has_value());
    ASSERT_TRUE(keyboard_->wait_pumped());  // the hook watches: it serves its own chords
    if (page_ready) first_state();
  }
  void first_state() {
    page(Json{{"version", 1}, {"kind", "snapshot"}, {"epoch", kEpoch}, {"revision", revision_++},
              {"session_id", nullptr}, {"job_id", nullptr}, {"state", "idle"}});
  }
  // Waits until the strand has taken `n` edges of the recording chord (each is told to the page).
  void edges_taken(std::size_t n) {
    auto edges = [&] {
      std::size_t seen = 0;
      for (const auto& e : windows_->emitted()) seen += e.event == "quillo-hotkey";
      return seen;
    };
    for (int i = 0; i < 200 && edges() < n; ++i)
      (void)windows_->wait_for_events(windows_->emitted().size() + 1, std::chrono::milliseconds(50));
    ASSERT_EQ(edges(), n);
    settle();
  }
  void TearDown() override {
    app_->hook.reset();
    ShellFixture::TearDown();
  }
  void page(const Json& snapshot) {
    ASSERT_TRUE(call("main", "session_event", Json{{"message", snapshot}}.dump()).ok);
  }
  // Waits for the n-th command and plays the page's answer to it.
  Json command(std::size_t n) {
    for (std::size_t seen = 0; seen < 200; ++seen) {
      std::vector<Json> commands;
      for (const auto& e : windows_->emitted())
        if (e.event == "quillo-command") commands.push_back(Json::parse(e.payload));
      if (commands.size() >= n) {
        const auto c = commands[n - 1];
        const auto state = c["action"] == "start" ? "capturing" : "saving";
        page(Json{{"version", 1}, {"kind", "snapshot"}, {"epoch", kEpoch}, {"revision", revision_++},
                  {"session_id", c["session_id"]}, {"job_id", nullptr}, {"state", state}});
        return c;
      }
      (void)windows_->wait_for_events(windows_->emitted().size() + 1, std::chrono::milliseconds(50));
    }
    return nullptr;
  }
  std::size_t commands() const {
    std::size_t n = 0;
    for (const auto& e : windows_->emitted()) n += e.event == "quillo-command";
    return n;
  }

  std::shared_ptr<platform::keys::FakeKeyHook> keyboard_ = std::make_shared<platform::keys::FakeKeyHook>();
  std::shared_ptr<platform::keys::FakeGlobalShortcuts> hotkeys_ = std::make_shared<platform::keys::FakeGlobalShortcuts>();
  std::shared_ptr<FakeNotices> notices_ = std::make_shared<FakeNotices>();
  std::uint64_t revision_ = 1;
};

TEST_F(HotkeysTest, HoldModeStopsExactlyTheSessionItStarted) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", false});
  keyboard_->type(kCtrlDown);
  keyboard_->type(kSpaceDown);
  const auto started = command(1);
  ASSERT_EQ(started["action"], "start");
  keyboard_->type(kSpaceUp);
  keyboard_->type(kCtrlUp);
  const auto stopped = command(2);
  ASSERT_EQ(stopped["action"], "stop");
  EXPECT_EQ(stopped["session_id"], started["session_id"]);
  EXPECT_EQ(stopped["epoch"], started["epoch"]);
  EXPECT_FALSE(on_strand([](DictationState& d) { return d.held; }));
}

// A chord pressed while the program starts, before the main page has sent its first state, is held
// and served when that state arrives, for the application in front at the press; taken back before
// it, or come too late, the user is told to press again. Nothing starts once a quit has begun.
struct EarlyPress {
  std::string_view name;
  bool toggle;
  std::vector<KeyEvent> before;  // typed before the page's first state
  std::chrono::seconds page_after{};
  bool starts;
  bool page_loads_after_the_keys = false;  // the main page's first load begins after the press
  bool quit_first = false;                 // a quit begins before the page's first state
};

void PrintTo(const EarlyPress& c, std::ostream* out) { *out << c.name; }

class EarlyPressTest : public HotkeysTest, public ::testing::WithParamInterface<EarlyPress> {};

TEST_P(EarlyPressTest, IsServedWhenThePageArrivesOrTheUserIsTold) {
  const auto& c = GetParam();
  auto apps = std::make_shared<platform::frontmost::FakeFrontmost>();
  const auto editor = apps->launch(platform::frontmost::fake_pid(1), 1700000000.0, "Editor");
  (void)apps->launch(platform::frontmost::fake_pid(2), 1700000001.0, "Terminal");
  apps->bring_to_front(platform::frontmost::fake_pid(1));
  app_->frontmost = apps;
  start({"Ctrl+Space", "Ctrl+Shift+F10", c.toggle}, /*page_ready=*/false);
  for (const auto& key : c.before) keyboard_->type(key);
  edges_taken(std::ranges::count_if(c.before, [](const KeyEvent& k) { return k.keysym == XK_space; }));
  apps->bring_to_front(platform::frontmost::fake_pid(2));  // the user moved on while waiting
  if (c.page_loads_after_the_keys) page_load_started(app_, "main");
  if (c.quit_first) app_->state->begin_quitting();
  clock_->advance(c.page_after);
  first_state();
  settle();
  if (!c.starts) {
    EXPECT_EQ(commands(), 0u);
    if (c.quit_first) {
      EXPECT_TRUE(notices_->shown().empty());
      return;
    }
    // Told once, by the wait's end or by the page's arrival, whichever comes first.
    ASSERT_EQ(notices_->shown().size(), 1u);
    EXPECT_EQ(notices_->shown()[0].detail, kStartingDetail);
    return;
  }
  const auto started = command(1);
  ASSERT_EQ(started["action"], "start");
  EXPECT_EQ(started["epoch"], kEpoch);
  EXPECT_TRUE(notices_->shown().empty());
  EXPECT_EQ(app_->state->delivery.with([&](delivery::Delivery& t) { return t.target(started["session_id"].get<std::string>()); }),
            editor);
  // The dictation it started ends as any other: by the release, or by the next toggle press.
  if (c.toggle) {
    keyboard_->type(kCtrlDown);
    keyboard_->type(kSpaceDown);
  } else {
    keyboard_->type(kSpaceUp);
    keyboard_->type(kCtrlUp);
  }
  const auto stopped = command(2);
  EXPECT_EQ(stopped["action"], "stop");
  EXPECT_EQ(stopped["session_id"], started["session_id"]);
}

INSTANTIATE_TEST_SUITE_P(
    BeforeThePage, EarlyPressTest,
    ::testing::Values(
        EarlyPress{"HeldThroughThePagesArrival", false, {kCtrlDown, kSpaceDown}, std::chrono::seconds(40), true},
        EarlyPress{"HeldThroughThePagesFirstLoad", false, {kCtrlDown, kSpaceDown}, {}, true, true},
        EarlyPress{"LetGoBeforeThePageArrived", false, {kCtrlDown, kSpaceDown, kSpaceUp, kCtrlUp}, {}, false},
        EarlyPress{"ATogglePress", true, {kCtrlDown, kSpaceDown, kSpaceUp, kCtrlUp}, std::chrono::seconds(1), true},
        EarlyPress{"ATogglePressTakenBack",
                   true,
                   {kCtrlDown, kSpaceDown, kSpaceUp, kCtrlUp, kCtrlDown, kSpaceDown, kSpaceUp, kCtrlUp},
                   {},
                   false},
        EarlyPress{"ATogglePressThePageCameTooLateFor", true, {kCtrlDown, kSpaceDown, kSpaceUp, kCtrlUp},
                   std::chrono::seconds(3), false},
        EarlyPress{"HeldWhileAQuitBegins", false, {kCtrlDown, kSpaceDown}, {}, false, false, true}),
    [](const auto& test) { return std::string(test.param.name); });

// A toggle press whose page does not come is given up at the end of its wait, without the page.
TEST_F(HotkeysTest, AnEarlyTogglePressIsGivenUpWhenItsWaitEnds) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", true}, /*page_ready=*/false);
  for (const auto& key : {kCtrlDown, kSpaceDown, kSpaceUp, kCtrlUp}) keyboard_->type(key);
  edges_taken(2);  // the press and the release
  clock_->advance(kEarlyStartWaits);
  const auto bound = std::chrono::steady_clock::now() + base::testing::kWait;
  while (notices_->shown().empty() && std::chrono::steady_clock::now() < bound) {
    settle();
    (void)windows_->wait_for_events(windows_->emitted().size() + 1, std::chrono::milliseconds(20));
  }
  ASSERT_EQ(notices_->shown().size(), 1u);
  EXPECT_EQ(notices_->shown()[0].detail, kStartingDetail);
  first_state();
  settle();
  EXPECT_EQ(commands(), 0u);
  EXPECT_EQ(notices_->shown().size(), 1u);
}

// A main page that is reloaded while the chord is held takes the chord's state with it: the release
// is not seen, and the next press starts a dictation rather than being taken for the held one.
TEST_F(HotkeysTest, AReloadedPageForgetsAHeldChordAndTheNextPressStarts) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", false});
  keyboard_->type(kCtrlDown);
  keyboard_->type(kSpaceDown);
  (void)command(1);
  page_load_started(app_, "main");
  settle();
  keyboard_->type(kSpaceUp);
  keyboard_->type(kCtrlUp);
  first_state();
  keyboard_->type(kCtrlDown);
  keyboard_->type(kSpaceDown);
  const auto again = command(2);
  EXPECT_EQ(again["action"], "start");
}

TEST_F(HotkeysTest, ToggleModePressesStartThenStop) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", true});
  keyboard_->type(kCtrlDown);
  keyboard_->type(kSpaceDown);
  const auto started = command(1);
  keyboard_->type(kSpaceUp);
  keyboard_->type(kCtrlUp);
  keyboard_->type(kCtrlDown);
  keyboard_->type(kSpaceDown);
  const auto stopped = command(2);
  EXPECT_EQ(started["action"], "start");
  EXPECT_EQ(stopped["action"], "stop");
  EXPECT_EQ(stopped["session_id"], started["session_id"]);
  // The release in toggle mode is told to the page and sends nothing.
  keyboard_->type(kSpaceUp);
  keyboard_->type(kCtrlUp);
  auto releases = [&] {
    std::size_t n = 0;
    for (const auto& e : windows_->emitted())
      n += e.event == "quillo-hotkey" && e.payload == R"({"chord":"recording","pressed":false})";
    return n;
  };
  for (int i = 0; i < 200 && releases() < 2; ++i)
    (void)windows_->wait_for_events(windows_->emitted().size() + 1, std::chrono::milliseconds(50));
  ASSERT_EQ(releases(), 2u);
  EXPECT_EQ(commands(), 2u);
}

TEST_F(HotkeysTest, CancelPressDispatchesCancelAndItsReleaseNothing) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", false});
  keyboard_->type(kCtrlDown);
  keyboard_->type(kSpaceDown);
  (void)command(1);
  // The cancel hotkey through the global path: the hook sees the same combination, so the
  // global path leaves it to the hook; shortcut_event_at is the shared edge function.
  shortcut_event_at(app_, true, true, clock_->now());
  shortcut_event_at(app_, true, false, clock_->now());
  const auto canceled = command(2);
  EXPECT_EQ(canceled["action"], "cancel");
  EXPECT_EQ(commands(), 2u);
  bool cancel_event = false;
  for (const auto& e : windows_->emitted())
    cancel_event |= e.event == "quillo-hotkey" && e.payload == R"({"chord":"cancel","pressed":true})";
  EXPECT_TRUE(cancel_event);
}

TEST_F(HotkeysTest, AnFnRecordingChordRegistersTheFallbackWhichTheGlobalPathServes) {
  start({"Fn", "Ctrl+Shift+F10", false});
  EXPECT_EQ(hotkeys_->registered(), (std::vector<Hotkey>{kCtrlShiftF9, kCtrlShiftF10}));
  ASSERT_TRUE(app_->hook->active());
  // Most keyboards never report fn to X: the fallback hotkey records even while the hook watches.
  ASSERT_TRUE(hotkeys_->press(kCtrlShiftF9, true));
  EXPECT_EQ(command(1)["action"], "start");
  ASSERT_TRUE(hotkeys_->press(kCtrlShiftF9, false));
  EXPECT_EQ(command(2)["action"], "stop");
}

TEST_F(HotkeysTest, ACapturedShortcutIsNoDictation) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", false});
  ASSERT_TRUE(call("main", "shortcut_capture", R"({"active":true})").ok);
  shortcut_event_at(app_, false, true, clock_->now());
  ASSERT_TRUE(call("main", "shortcut_capture", R"({"active":false})").ok);
  keyboard_->type(kCtrlDown);
  keyboard_->type(kSpaceDown);
  EXPECT_EQ(command(1)["action"], "start");
  EXPECT_EQ(commands(), 1u);
}

// While the page captures a shortcut, fn presses reach it only while the main window has the focus;
// a focus query that fails counts as no focus.
TEST_F(HotkeysTest, FnPressesReachThePageOnlyWhileTheMainWindowIsFocused) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", false});
  ASSERT_TRUE(call("main", "shortcut_capture", R"({"active":true})").ok);
  const KeyEvent fn_down{0, shortcuts::kFnKeysym, true};
  const std::pair<std::optional<bool>, bool> cases[] = {{true, true}, {false, false}, {std::nullopt, false}};
  for (const auto& [focused, heard] : cases) {
    windows_->set_focus("main", focused);
    auto count = [&] {
      std::size_t n = 0;
      for (const auto& e : windows_->emitted()) n += e.event == "quillo-fn-capture";
      return n;
    };
    const auto before = count();
    keyboard_->type(fn_down);
    // The press travels the hook's consumer, the strand and the main thread: play the main thread
    // until it arrives, or for a second when it should not.
    for (int i = 0; i < 20 && count() == before; ++i) {
      settle();
      windows_->run_posted();
      (void)windows_->wait_for_events(windows_->emitted().size() + 1, std::chrono::milliseconds(50));
      windows_->run_posted();
    }
    EXPECT_EQ(count(), before + (heard ? 1 : 0)) << focused.value_or(false);
  }
}

// The watch waits for keys with no time-out, so it closes for a quit only when the quit wakes it:
// the shell's begin_quitting() must reach the waker the started hook handed over.
TEST_F(HotkeysTest, AQuitClosesTheKeyHooksWatch) {
  start({"Ctrl+Space", "Ctrl+Shift+F10", false});
  ASSERT_TRUE(app_->state->begin_quitting());
  EXPECT_TRUE(keyboard_->wait_watching(false));
  EXPECT_FALSE(app_->hook->active());
}

TEST_F(HotkeysTest, ATakenShortcutShowsTheDialogAndStartUpGoesOn) {
  std::vector<std::pair<std::string, std::string>> dialogs;
  app_->message = [&](std::string title, std::string text) { dialogs.emplace_back(title, text); };
  hotkeys_->take_elsewhere(kCtrlShiftF9);
  start({"Fn", "Ctrl+Shift+F10", false});
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].first, kShortcutsTitle);
  EXPECT_EQ(dialogs[0].second, kShortcutTaken);
  EXPECT_EQ(hotkeys_->registered(), (std::vector<Hotkey>{kCtrlShiftF10}));
}

}  // namespace
}  // namespace shell

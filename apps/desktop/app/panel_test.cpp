// The floating panel as the application runs it, over the in-memory shell and a fake clock: the
// watchdog's passes and recovery files, overlay_action, the panel's place on the monitors, and the
// main window's commands and remembered frame.
#include "apps/desktop/app/panel.h"

#include "apps/api/latency/active.h"
#include "apps/api/latency/trace.h"
#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/app/window_place.h"
#include "base/testing/wait.h"

namespace shell {
namespace {

using Json = base::json::Value;
using platform::shell::Frame;
using platform::shell::Monitor;
using platform::shell::Point;

constexpr std::string_view kSession = "7d0f3a8e-8b7a-4c41-9d4e-2f6b1c0a9e11";
constexpr std::string_view kEpoch = "2b1f7c4e-0a7d-4e8e-9d1c-5a6b7c8d9e0f";

Json snapshot(std::string_view state, std::uint64_t revision = 1) {
  return Json{{"version", 1}, {"kind", "snapshot"}, {"epoch", kEpoch}, {"revision", revision},
              {"session_id", kSession}, {"state", state}};
}

class PanelTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    app_->notices = panel_notices(app_);
  }
  void relay(const Json& s) {
    on_strand([s](DictationState& d) { d.last_snapshot = s; });
  }
  // One watchdog pass with its window work done.
  void pass() {
    panel_recovery::watchdog_pass(*app_);
    windows_->run_posted();
  }
  std::vector<Json> syncs() const {
    std::vector<Json> found;
    for (const auto& e : windows_->emitted())
      if (e.event == "quillo-panel-sync") found.push_back(Json::parse(e.payload));
    return found;
  }
  std::vector<std::string> reasons() const {
    auto text = base::fs::read_file(root_ / "State" / "panel-diagnostics.json");
    std::vector<std::string> found;
    if (!text) return found;
    for (const auto& r : Json::parse(*text)) found.push_back(r["reason"].get<std::string>());
    return found;
  }
  std::string action(const Json& args) { return call("overlay", "overlay_action", args.dump()).text; }
};

TEST_F(PanelTest, ASilentPageIsChallengedThenReloadedThenItsWindowMadeAgain) {
  relay(snapshot("capturing"));
  windows_->show("overlay");
  ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "ready"}}.dump()).ok);
  pass();
  ASSERT_EQ(syncs().size(), 1u);
  EXPECT_EQ(syncs()[0]["nonce"], 1);
  EXPECT_EQ(syncs()[0]["snapshot"]["state"], "capturing");
  EXPECT_EQ(syncs()[0]["presentation"], false);
  EXPECT_TRUE(syncs()[0]["theme"].is_null());
  for (int i = 0; i < 4; ++i) {
    clock_->advance(std::chrono::seconds(2));
    pass();
  }
  EXPECT_EQ(windows_->window("overlay")->reloads, 1);
  EXPECT_EQ(syncs().size(), 4u);
  EXPECT_EQ(syncs().back()["nonce"], 1);  // the same challenge, again
  // The reloaded page loads and says it is ready, and stays silent.
  page_load_started(app_, "overlay");
  ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "ready"}}.dump()).ok);
  for (int i = 0; i < 5; ++i) {
    clock_->advance(std::chrono::seconds(2));
    pass();
  }
  EXPECT_FALSE(windows_->window("overlay"));  // destroyed
  clock_->advance(std::chrono::seconds(2));
  pass();
  ASSERT_TRUE(windows_->window("overlay"));
  clock_->advance(std::chrono::seconds(2));
  pass();
  EXPECT_TRUE(windows_->window("overlay")->visible);
  EXPECT_EQ(reasons(), (std::vector<std::string>{"unresponsive_reload", "unresponsive_destroy",
                                                 "missing_window_recreate", "restore_visibility"}));
  // A reload or destroy says what was missed, and under what load.
  const auto records = Json::parse(*base::fs::read_file(root_ / "State" / "panel-diagnostics.json"));
  EXPECT_EQ(records[0]["missed_ms"], 8000);
  EXPECT_EQ(records[0]["page_ended"], false);
  EXPECT_TRUE(records[0]["load"].is_number());
  EXPECT_FALSE(records[2].contains("missed_ms"));
  // An answer to the current challenge resets the escalation.
  EXPECT_TRUE(call("overlay", "overlay_action", Json{{"action", "alive"}, {"nonce", syncs().back()["nonce"]}}.dump()).ok);
  EXPECT_EQ(app_->state->panel->health.escalations, 0u);
}

// A page is late, not silent, while the main thread is held by other work or while it still loads
// on a busy machine: it is not torn down. One whose process ended is made again at the next pass.
TEST_F(PanelTest, ALatePageIsKeptAndAnEndedOneIsMadeAgainAtOnce) {
  relay(snapshot("capturing"));
  windows_->show("overlay");
  ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "ready"}}.dump()).ok);
  // Ten seconds of passes whose challenges wait for the main thread, then all of them at once.
  for (int i = 0; i < 6; ++i) {
    panel_recovery::watchdog_pass(*app_);
    clock_->advance(std::chrono::seconds(2));
  }
  windows_->run_posted();
  ASSERT_FALSE(syncs().empty());
  EXPECT_EQ(windows_->window("overlay")->reloads, 0);
  ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "alive"}, {"nonce", syncs().back()["nonce"]}}.dump()).ok);

  // A reloaded page that takes 20 s to load on a busy machine, then answers.
  page_load_started(app_, "overlay");
  for (int i = 0; i < 10; ++i) {
    clock_->advance(std::chrono::seconds(2));
    pass();
  }
  ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "ready"}}.dump()).ok);
  clock_->advance(std::chrono::seconds(2));
  pass();
  ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "alive"}, {"nonce", syncs().back()["nonce"]}}.dump()).ok);
  EXPECT_EQ(windows_->window("overlay")->reloads, 0);
  EXPECT_TRUE(reasons().empty());

  // The page's process ends: the watchdog is woken and the next pass makes its window again.
  windows_->callbacks().page_ended("overlay");
  pass();
  ASSERT_TRUE(windows_->window("overlay"));
  EXPECT_EQ(windows_->window("overlay")->reloads, 0);
  ASSERT_EQ(reasons(), (std::vector<std::string>{"unresponsive_destroy", "missing_window_recreate"}));
  const auto records = Json::parse(*base::fs::read_file(root_ / "State" / "panel-diagnostics.json"));
  EXPECT_EQ(records[0]["page_ended"], true);
}

// A panel whose web process dies at every start, while no dictation wants it: made again, with
// its records, a few times at a growing pause, then left until a dictation wants the panel.
TEST_F(PanelTest, APageThatEndsAtEveryStartIsLeftAfterAFewRoundsUntilThePanelIsWanted) {
  relay(snapshot("idle"));
  windows_->callbacks().page_ended("overlay");
  std::vector<int> rounds;
  for (int s = 0; s <= 60; ++s) {
    const int made = windows_->created();
    pass();
    if (windows_->created() != made) {
      rounds.push_back(s);
      windows_->callbacks().page_ended("overlay");
    }
    clock_->advance(std::chrono::seconds(1));
  }
  EXPECT_EQ(rounds, (std::vector<int>{0, 1, 3}));
  // Each round said so, and none showed the panel nobody wanted.
  const std::vector<std::string> round{"unresponsive_destroy", "missing_window_recreate"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), round.begin(), round.end());
  EXPECT_EQ(reasons(), expected);
  EXPECT_FALSE(windows_->window("overlay")->visible);

  // A dictation wants the panel: its page is made again at once.
  relay(snapshot("capturing"));
  const int made = windows_->created();
  pass();
  EXPECT_EQ(windows_->created(), made + 1);
}

// The panel's window shows nothing of its own (it is concealed) until its page tells it has drawn a
// state it was sent: the answer to a challenge, which carries the snapshot, or a paint report. A
// page saying it is ready wakes the watchdog, so that the challenge goes out at once.
class PanelConcealTest : public PanelTest {
 protected:
  bool concealed() const { return windows_->window("overlay")->concealed; }
  void ready() {
    (void)app_->state->panel->wake.try_take();
    ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "ready"}}.dump()).ok);
    EXPECT_TRUE(app_->state->panel->wake.try_take()) << "the watchdog was not woken";
  }
  bool alive(const Json& nonce) {
    return call("overlay", "overlay_action", Json{{"action", "alive"}, {"nonce", nonce}}.dump()).ok;
  }
  bool shown() {
    const double now_ms = static_cast<double>(clock_->unix_ms());
    const Json report{{"session_id", kSession}, {"state", "capturing"}, {"received_ms", now_ms},
                      {"painted_ms", now_ms + 16}, {"via", "event"}};
    return call("overlay", "overlay_action", Json{{"action", "shown"}, {"shown", report}}.dump()).ok;
  }
};

TEST_F(PanelConcealTest, TheFirstPanelIsRevealedByTheAnswerToAChallengeSentAfterItsPageWasReady) {
  relay(snapshot("capturing"));
  windows_->show("overlay");
  EXPECT_TRUE(concealed());
  // An answer from a page that has not said it is ready is not the page the window now shows.
  ASSERT_TRUE(alive(1));
  EXPECT_TRUE(concealed());
  ready();
  pass();
  ASSERT_EQ(syncs().size(), 1u);
  EXPECT_TRUE(concealed());
  ASSERT_TRUE(alive(syncs().back()["nonce"]));
  EXPECT_FALSE(concealed());
  EXPECT_TRUE(windows_->window("overlay")->visible);
}

TEST_F(PanelConcealTest, APageLoadingAgainConcealsItsWindowUntilTheNewPageTellsItDrew) {
  relay(snapshot("capturing"));
  windows_->show("overlay");
  ready();
  ASSERT_TRUE(shown());
  ASSERT_FALSE(concealed());

  page_load_started(app_, "overlay");
  EXPECT_TRUE(concealed());
  // What the document the load replaced still sends reveals nothing.
  ASSERT_TRUE(shown());
  ASSERT_TRUE(alive(1));
  EXPECT_TRUE(concealed());
  // A refused report is no sign of a drawing either.
  ready();
  EXPECT_EQ(action({{"action", "shown"}}), kInvalidAction);
  EXPECT_TRUE(concealed());
  ASSERT_TRUE(shown());
  EXPECT_FALSE(concealed());
}

TEST_F(PanelConcealTest, APageThatEndsConcealsItsWindowAndTheWindowMadeAgainStaysSoUntilItsPageDrew) {
  relay(snapshot("capturing"));
  windows_->show("overlay");
  ready();
  pass();
  ASSERT_TRUE(alive(syncs().back()["nonce"]));
  ASSERT_FALSE(concealed());

  windows_->callbacks().page_ended("overlay");
  EXPECT_TRUE(concealed());
  const int made = windows_->created();
  pass();  // destroyed and made again at once
  ASSERT_EQ(windows_->created(), made + 1);
  EXPECT_TRUE(concealed());
  clock_->advance(std::chrono::seconds(2));
  pass();  // shown again, as the dictation wants it
  EXPECT_TRUE(windows_->window("overlay")->visible);
  EXPECT_TRUE(concealed());
  page_load_started(app_, "overlay");
  ready();
  pass();
  EXPECT_TRUE(concealed());
  ASSERT_TRUE(alive(syncs().back()["nonce"]));
  EXPECT_FALSE(concealed());
}

TEST_F(PanelTest, TheWatchdogWaitsWhileQuittingAndResumesWhenTheQuitIsAbandoned) {
  relay(snapshot("capturing"));
  app_->state->quitting.store(true);
  ASSERT_TRUE(windows_->destroy("overlay"));
  pass();
  EXPECT_FALSE(windows_->window("overlay"));
  app_->state->quitting.store(false);
  pass();
  EXPECT_TRUE(windows_->window("overlay"));
}

// On a screen without compositing the panel's and the menu's windows show their background where
// their pages have not painted: the theme's, also in a panel window made again after it came.
TEST_F(PanelTest, ThePanelAndTheMenuTakeTheThemesBackground) {
  using platform::shell::Rgb;
  EXPECT_EQ(windows_->window("overlay")->background, (Rgb{0x08, 0x09, 0x0b}));
  const Json theme{{"kind", "light"},       {"bg", "#f4f5f7"},     {"border", "#0000001f"}, {"text", "#16181d"},
                   {"text_muted", "#5b6270"}, {"accent", "#2f6fed"}, {"accent_text", "#fff"},   {"surface", "#00000010"},
                   {"danger", "#d93a4a"}};
  ASSERT_TRUE(call("main", "preferences_theme", Json{{"theme", theme}}.dump()).ok);
  EXPECT_EQ(windows_->window("overlay")->background, (Rgb{0xf4, 0xf5, 0xf7}));
  EXPECT_EQ(windows_->window("tray-menu")->background, (Rgb{0xf4, 0xf5, 0xf7}));

  relay(snapshot("capturing"));
  ASSERT_TRUE(windows_->destroy("overlay"));
  pass();
  ASSERT_TRUE(windows_->window("overlay"));
  EXPECT_EQ(windows_->window("overlay")->background, (Rgb{0xf4, 0xf5, 0xf7}));
}

TEST_F(PanelTest, AnUnwantedPanelIsNeitherChallengedNorRestored) {
  relay(snapshot("idle"));
  pass();
  EXPECT_TRUE(syncs().empty());
  EXPECT_FALSE(windows_->window("overlay")->visible);
}

TEST_F(PanelTest, OverlayActions) {
  relay(snapshot("error", 4));
  windows_->show("overlay");
  // Stale views: another epoch, another revision, or none where the snapshot has one.
  for (const auto& stale : {Json{{"action", "dismiss"}, {"epoch", "other"}, {"revision", 4}},
                            Json{{"action", "dismiss"}, {"epoch", kEpoch}, {"revision", 3}},
                            Json{{"action", "dismiss"}, {"epoch", kEpoch}}}) {
    EXPECT_TRUE(call("overlay", "overlay_action", stale.dump()).ok);
    settle();
    windows_->run_posted();
    EXPECT_FALSE(app_->state->panel->dismissed().has_value()) << stale.dump();
    EXPECT_TRUE(windows_->window("overlay")->visible);
  }
  EXPECT_TRUE(call("overlay", "overlay_action", Json{{"action", "dismiss"}, {"epoch", kEpoch}, {"revision", 4}}.dump()).ok);
  settle();
  windows_->run_posted();
  EXPECT_EQ(app_->state->panel->dismissed(), Json(kSession));
  EXPECT_FALSE(windows_->window("overlay")->visible);
  EXPECT_FALSE(panel_shown(*app_, snapshot("error", 5)));

  EXPECT_EQ(action({{"action", "fly"}}), kInvalidAction);
  EXPECT_EQ(call("main", "overlay_action", R"({"action":"ready"})").text, security::kUntrusted);
  EXPECT_TRUE(call("overlay", "overlay_action", R"({"action":"alive"})").ok);  // no nonce: nothing
  {
    std::lock_guard lock(app_->state->panel->health_mutex);
    app_->state->panel->health.pending_nonce = 5;
    app_->state->panel->health.escalations = 2;
  }
  EXPECT_TRUE(call("overlay", "overlay_action", R"({"action":"alive","nonce":4})").ok);
  EXPECT_EQ(app_->state->panel->health.escalations, 2u);
  EXPECT_TRUE(call("overlay", "overlay_action", R"({"action":"drag"})").ok);
  EXPECT_EQ(windows_->window("overlay")->drags, 1);
}

// What the benchmark reads: the relay's "panel_listening" and the page's paint report, still in the
// dictation's trace after its job was registered, which trims the trace to the capture.
TEST_F(PanelTest, ThePanelsMarksOutliveTheTrimAtTheJobsRegistration) {
  const auto id = *base::Uuid::parse(kSession);
  auto& tracker = *app_->service->latency();
  for (const auto* state : {"requesting", "capturing"})
    ASSERT_TRUE(call("main", "session_event",
                     Json{{"message", snapshot(state, std::string_view(state) == "requesting" ? 1 : 2)}}.dump())
                    .ok);
  settle();
  const double now_ms = static_cast<double>(clock_->unix_ms());
  const Json shown{{"session_id", kSession}, {"state", "capturing"}, {"received_ms", now_ms},
                   {"painted_ms", now_ms + 16}, {"via", "event"}};
  ASSERT_TRUE(call("overlay", "overlay_action", Json{{"action", "shown"}, {"shown", shown}}.dump()).ok);
  latency::mark(tracker.traces, id, "job_durable");

  latency::measurements::retain_capture(tracker, id);
  const auto trace = latency::snapshot(tracker.traces, id);
  std::vector<std::string> stages;
  for (const auto& e : trace["events"]) stages.push_back(e["stage"].get<std::string>());
  EXPECT_EQ(stages, (std::vector<std::string>{"panel_opening", "panel_listening", "panel_listening_received",
                                              "panel_listening_painted"}));
}

TEST_F(PanelTest, APaintReportRecordsTwoMarksAndItsViaOnlyWhenKnown) {
  const auto id = *base::Uuid::parse(kSession);
  auto& traces = app_->service->latency()->traces;
  latency::begin(traces, id, "shortcut_pressed", clock_->now());
  const double now_ms = static_cast<double>(clock_->unix_ms());
  Json shown{{"session_id", kSession}, {"state", "capturing"}, {"received_ms", now_ms + 5}, {"painted_ms", now_ms + 21},
             {"via", "other"}};
  EXPECT_TRUE(call("overlay", "overlay_action", Json{{"action", "shown"}, {"shown", shown}}.dump()).ok);
  auto trace = latency::snapshot(traces, id);
  std::vector<std::string> stages;
  for (const auto& e : trace["events"]) stages.push_back(e["stage"].get<std::string>());
  EXPECT_EQ(stages, (std::vector<std::string>{"shortcut_pressed", "panel_listening_received", "panel_listening_painted"}));
  EXPECT_FALSE(trace.contains("details") && trace["details"].contains("panel_listening_via")) << trace.dump();

  // A known `via` is passed on as the trace's detail, but the trace keeps only the details of its
  // own accepted set, which does not name the panel's: the marks are what the report leaves.
  shown["state"] = "requesting";
  shown["via"] = "sync";
  EXPECT_TRUE(call("overlay", "overlay_action", Json{{"action", "shown"}, {"shown", shown}}.dump()).ok);
  trace = latency::snapshot(traces, id);
  stages.clear();
  for (const auto& e : trace["events"]) stages.push_back(e["stage"].get<std::string>());
  ASSERT_EQ(stages.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(stages.end() - 2, stages.end()),
            (std::vector<std::string>{"panel_opening_received", "panel_opening_painted"}));
  EXPECT_FALSE(trace["details"].contains("panel_opening_via")) << trace.dump();

  for (const auto& bad : {Json{{"action", "shown"}},
                          Json{{"action", "shown"}, {"shown", [&] { auto s = shown; s["state"] = "saving"; return s; }()}},
                          Json{{"action", "shown"}, {"shown", [&] { auto s = shown; s["session_id"] = "x"; return s; }()}},
                          Json{{"action", "shown"}, {"shown", [&] { auto s = shown; s.erase("via"); return s; }()}}})
    EXPECT_EQ(action(bad), kInvalidAction) << bad.dump();
}

TEST_F(PanelTest, ThePanelFollowsThePointerToAnotherMonitor) {
  windows_->set_monitors(std::vector<Monitor>{{Frame{0, 0, 1920, 1080}, Frame{0, 0, 1920, 1080}, 1.0},
                                              {Frame{1920, 0, 2560, 1440}, Frame{1920, 0, 2560, 1440}, 1.0}});
  windows_->set_pointer(Point{100, 100});
  preferences::Preferences p;
  position(*app_, p);
  EXPECT_EQ(windows_->window("overlay")->frame, (Frame{904, 1012, 112, 44}));
  EXPECT_FALSE(pointer_moved_monitor(*app_));
  windows_->set_pointer(Point{2000, 100});
  EXPECT_TRUE(pointer_moved_monitor(*app_));
  // Hidden, it stays, and the main thread is not even asked: it is placed under the pointer when
  // it is shown.
  status_pass(*app_);
  EXPECT_EQ(windows_->run_posted(), 0u);
  EXPECT_EQ(windows_->window("overlay")->frame, (Frame{904, 1012, 112, 44}));
  // On screen, the status loop's pass carries it over with the preferences in force.
  panel_recovery::visibility(*app_, true);
  windows_->show("overlay");
  status_pass(*app_);
  windows_->run_posted();
  EXPECT_EQ(windows_->window("overlay")->frame, (Frame{1920 + 1224, 1372, 112, 44}));
  EXPECT_FALSE(pointer_moved_monitor(*app_));
  // Dragged over the boundary: the pointer is over the panel, which stays with it.
  windows_->move("overlay", 1900, 500);
  windows_->set_pointer(Point{1950, 510});
  EXPECT_FALSE(pointer_moved_monitor(*app_));

  // Switched off, the panel stays where it is wherever the pointer goes.
  p.visibility = "off";
  app_->state->preferences.set(p);
  windows_->set_pointer(Point{100, 100});
  follow_pointer(*app_);
  EXPECT_EQ(windows_->window("overlay")->frame.x, 1900);
  windows_->show("overlay");
  position(*app_, p);
  EXPECT_FALSE(windows_->window("overlay")->visible);
}

// A saved change of the panel's preferences applies at once, by the placement rule; a panel shown
// for a dictation is placed first, wherever it was left.
TEST_F(PanelTest, APreferencesChangeAppliesToThePanelAtOnce) {
  app_->place_panel = panel_placement(app_);
  windows_->set_monitors(std::vector<Monitor>{{Frame{0, 0, 1920, 1080}, Frame{0, 0, 1920, 1080}, 1.0}});
  windows_->set_pointer(Point{100, 100});
  windows_->move("overlay", 700, 300);
  windows_->show("overlay");
  struct Case {
    std::string_view name;
    std::function<void(preferences::Preferences&)> change;
    Frame frame;
    bool visible;
  };
  const Case cases[] = {
      {"scale 2", [](auto& p) { p.scale = 2; }, Frame{848, 968, 224, 88}, true},
      {"top", [](auto& p) { p.placement = "top"; }, Frame{848, 24, 224, 88}, true},
      {"a remembered point no monitor shows",
       [](auto& p) {
         p.scale = 1;
         p.placement = "remembered";
         p.position = preferences::Position{40, -7};
       },
       Frame{904, 1012, 112, 44}, true},
      {"switched off while shown", [](auto& p) { p.visibility = "off"; }, Frame{904, 1012, 112, 44}, false},
  };
  auto p = app_->state->preferences.get();
  for (const auto& c : cases) {
    c.change(p);
    const auto saved = call("main", "preferences_save", Json{{"preferences", Json::parse(preferences::to_json(p))}}.dump());
    ASSERT_TRUE(saved.ok) << c.name << ": " << saved.text;
    windows_->run_posted();
    EXPECT_EQ(windows_->window("overlay")->frame, c.frame) << c.name;
    EXPECT_EQ(windows_->window("overlay")->visible, c.visible) << c.name;
  }
  auto dictate = [&](std::string_view state, std::uint64_t revision) {
    ASSERT_TRUE(call("main", "session_event", Json{{"message", snapshot(state, revision)}}.dump()).ok);
    settle();
    windows_->run_posted();
  };
  dictate("capturing", 1);
  EXPECT_FALSE(windows_->window("overlay")->visible);  // off stays off through a dictation

  p.visibility = "recording";
  ASSERT_TRUE(call("main", "preferences_save", Json{{"preferences", Json::parse(preferences::to_json(p))}}.dump()).ok);
  windows_->run_posted();
  dictate("idle", 2);
  windows_->move("overlay", 5, 5);
  dictate("capturing", 3);
  EXPECT_TRUE(windows_->window("overlay")->visible);
  EXPECT_EQ(windows_->window("overlay")->frame, (Frame{904, 1012, 112, 44}));
}

TEST_F(PanelTest, WindowCommandsAndState) {
  EXPECT_EQ(Json::parse(call("main", "window_state").text)["maximized"], false);
  EXPECT_TRUE(call("main", "window_command", R"({"command":"toggle-maximize"})").ok);
  EXPECT_EQ(Json::parse(call("main", "window_state").text)["maximized"], true);
  EXPECT_TRUE(call("main", "window_command", R"({"command":"toggle-maximize"})").ok);
  EXPECT_FALSE(windows_->window("main")->maximized);
  EXPECT_TRUE(call("main", "window_command", R"({"command":"minimize"})").ok);
  EXPECT_TRUE(windows_->window("main")->minimized);
  windows_->show("main");
  EXPECT_TRUE(call("main", "window_command", R"({"command":"close"})").ok);
  EXPECT_FALSE(windows_->window("main")->visible);
  EXPECT_EQ(call("main", "window_command", R"({"command":"fullscreen"})").text, kInvalidWindowCommand);
  EXPECT_EQ(call("overlay", "window_command", R"({"command":"minimize"})").text, security::kUntrusted);
  EXPECT_EQ(call("tray-menu", "window_state").text, security::kUntrusted);

  menu_item(*app_, "settings");
  EXPECT_TRUE(windows_->window("main")->visible);
  EXPECT_FALSE(windows_->window("main")->minimized);
  EXPECT_EQ(windows_->emitted().back().event, "quillo-open-settings");
  EXPECT_EQ(windows_->emitted().back().payload, "null");
}

TEST_F(PanelTest, TheSettingsItemStandsThirdWithASeparatorAfterIt) {
  std::vector<MenuEntry> menu{MenuEntry{.text = "App", .submenu = std::vector<MenuEntry>{{.id = "about"}, {.id = "hide"}, {.id = "quit"}}},
                              MenuEntry{.text = "Edit", .submenu = std::vector<MenuEntry>{}}};
  const auto with = settings_menu(menu);
  const auto& items = *with[0].submenu;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2].id, "settings");
  EXPECT_EQ(items[2].text, "Settings\u2026");
  EXPECT_EQ(items[2].accelerator, "CmdOrCtrl+,");
  EXPECT_TRUE(items[3].separator);
  EXPECT_EQ(items[4].id, "quit");
  const std::vector<MenuEntry> flat{{.id = "x"}};
  EXPECT_EQ(settings_menu(flat), flat);
}

TEST_F(PanelTest, TheMainWindowsFrameIsSavedOnceAfterTenQuickMoves) {
  auto window = window_place::prepare(*app_, {.label = "main2", .page = "index.html", .title = "t"});
  EXPECT_EQ(window.width, 1120);
  EXPECT_EQ(window.height, 800);
  EXPECT_FALSE(window.position);
  const auto file = root_ / "State" / "window.json";
  platform::shell::WindowEvent moved;
  for (int i = 0; i < 10; ++i) {
    windows_->move("main", 10 * i, 20);
    moved.kind = platform::shell::WindowEvent::Kind::moved;
    window_event(app_, "main", moved);
    clock_->advance(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  clock_->advance(std::chrono::milliseconds(549));
  EXPECT_FALSE(std::filesystem::exists(file));
  clock_->advance(std::chrono::milliseconds(1));
  // Due now, so it runs after the save that is due already.
  std::promise<void> saved_by_then;
  app_->timers->post([&](std::stop_token) { saved_by_then.set_value(); });
  ASSERT_EQ(saved_by_then.get_future().wait_for(base::testing::kWait), std::future_status::ready);
  const auto saved = window_memory::Memory::load(file);
  ASSERT_TRUE(saved.frame);
  EXPECT_EQ(saved.frame->x, 90);
  EXPECT_EQ(app_->state->window_memory->changes.load(), 10u);

  // The next start opens there.
  auto again = window_place::prepare(*app_, {.label = "main3", .page = "index.html", .title = "t"});
  ASSERT_TRUE(again.position);
  EXPECT_EQ(again.position->x, 90);
  EXPECT_EQ(again.min_size, (platform::shell::Size{760, 560}));
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// A move of the panel under "remembered" keeps the place the window settles at, not the one a
// report gave on the way (the frame's origin while the window manager maps it), and nothing while
// it is hidden.
TEST_F(PanelTest, AMovedPanelIsRememberedWhereItSettles) {
  preferences::Preferences p;
  p.placement = "remembered";
  app_->state->preferences.set(p);
  windows_->show("overlay");
  platform::shell::WindowEvent moved;
  moved.kind = platform::shell::WindowEvent::Kind::moved;
  moved.frame = {0, 0, 360, 72};
  windows_->move("overlay", 0, 0);
  window_event(app_, "overlay", moved);
  windows_->move("overlay", 264, 832);
  clock_->advance(std::chrono::milliseconds(149));
  windows_->run_posted();
  EXPECT_FALSE(app_->state->preferences.get().position);
  clock_->advance(std::chrono::milliseconds(1));
  std::promise<void> ran;
  app_->timers->post([&](std::stop_token) { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(base::testing::kWait), std::future_status::ready);
  windows_->run_posted();
  ASSERT_TRUE(app_->state->preferences.get().position);
  EXPECT_EQ(*app_->state->preferences.get().position, (preferences::Position{264, 832}));

  // Dragged on: the place passed through is not written, the place it stops at is.
  auto settle = [&](int ms) {
    clock_->advance(std::chrono::milliseconds(ms));
    std::promise<void> done;
    app_->timers->post([&](std::stop_token) { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(base::testing::kWait), std::future_status::ready);
    windows_->run_posted();
  };
  windows_->move("overlay", 300, 300);
  window_event(app_, "overlay", moved);
  settle(100);
  windows_->move("overlay", 400, 400);
  window_event(app_, "overlay", moved);
  windows_->move("overlay", 500, 500);
  settle(50);
  EXPECT_EQ(*app_->state->preferences.get().position, (preferences::Position{264, 832}));
  settle(100);
  EXPECT_EQ(*app_->state->preferences.get().position, (preferences::Position{500, 500}));

  windows_->hide("overlay");
  windows_->move("overlay", 5, 5);
  window_event(app_, "overlay", moved);
  clock_->advance(std::chrono::milliseconds(150));
  std::promise<void> ran_again;
  app_->timers->post([&](std::stop_token) { ran_again.set_value(); });
  ASSERT_EQ(ran_again.get_future().wait_for(base::testing::kWait), std::future_status::ready);
  windows_->run_posted();
  EXPECT_EQ(*app_->state->preferences.get().position, (preferences::Position{500, 500}));
}

}  // namespace
}  // namespace shell

#include "apps/desktop/dictation/dictation.h"

#include <future>

#include "apps/api/latency/trace.h"
#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/dictation/hotkeys.h"
#include "apps/desktop/panel/notices_fake.h"
#include "apps/desktop/system/commands/commands.h"
#include "apps/desktop/tray/system.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "platform/sound/sound_fake.h"

namespace shell {
namespace {

using Json = base::json::Value;

constexpr std::string_view kEpoch = "6f1c1e3c-2d6b-4b8e-9d7e-0a1b2c3d4e5f";
constexpr std::string_view kOtherEpoch = "0d9b4a55-3c1e-4f6a-8b2d-7e6f5a4b3c2d";
constexpr std::string_view kSession = "11111111-2222-4333-8444-555555555555";

Json snapshot(std::string_view state, std::uint64_t revision = 1, std::string_view session = kSession,
              std::string_view epoch = kEpoch) {
  return Json{{"version", 1}, {"kind", "snapshot"}, {"epoch", epoch}, {"revision", revision},
              {"session_id", session}, {"job_id", nullptr}, {"state", state}};
}

class DictationTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    app_->notices = notices_;
  }
  void write_system_settings(std::string_view text) {
    std::filesystem::create_directories(root_ / "State");
    ASSERT_TRUE(base::fs::write_file_atomically(root_ / "State" / system::kSettingsFile, text).has_value());
    (void)system::load(*app_);  // as the set-up step reads it
  }
  std::vector<Json> commands() const {
    std::vector<Json> out;
    for (const auto& e : windows_->emitted())
      if (e.event == "quillo-command") out.push_back(Json::parse(e.payload));
    return out;
  }
  std::size_t count(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& e : windows_->emitted()) n += e.event == event;
    return n;
  }
  // A message from the main page, answered and then taken in by the strand.
  platform::shell::IpcAnswer send(const Json& message) {
    auto answer = call("main", "session_event", Json{{"message", message}}.dump());
    settle();
    return answer;
  }
  std::optional<Json> last_snapshot() {
    return on_strand([](DictationState& d) { return d.last_snapshot; });
  }
  std::shared_ptr<FakeNotices> notices_ = std::make_shared<FakeNotices>();
  std::shared_ptr<platform::sound::SoundFake> sound_ = std::make_shared<platform::sound::SoundFake>();
};

// Every way a start is refused, and the one way it goes out.
TEST_F(DictationTest, StartRefusals) {
  struct Case {
    std::string_view name;
    std::optional<Json> snapshot;
    bool pending = false, gate_held = false, reloading = false, quitting = false;
    bool sends = false;
    std::optional<std::string_view> notice_detail;
  };
  Json no_epoch = snapshot("idle");
  no_epoch["epoch"] = 7;
  const Case cases[] = {
      {"quitting", snapshot("idle"), false, false, false, true, false, std::nullopt},
      {"a start already pending", snapshot("idle"), true, false, false, false, false, std::nullopt},
      {"capturing", snapshot("capturing"), false, false, false, false, false, std::nullopt},
      {"requesting", snapshot("requesting"), false, false, false, false, false, std::nullopt},
      {"storage gate held", snapshot("idle"), false, true, false, false, false, kGateBusyDetail},
      {"history reloading, even without a snapshot", std::nullopt, false, false, true, false, false, kReloadingDetail},
      {"no snapshot yet: held for it, silently", std::nullopt, false, false, false, false, false, std::nullopt},
      {"an epoch that is no text", no_epoch, false, false, false, false, false, std::nullopt},
      {"idle", snapshot("idle"), false, false, false, false, true, std::nullopt},
      {"after a success", snapshot("success"), false, false, false, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& state = *app_->state;
    on_strand([&](DictationState& d) {
      d.last_snapshot = c.snapshot;
      d.pending_start = c.pending ? std::optional<std::string>("earlier") : std::nullopt;
      d.early_start.reset();
    });
    state.history_reloading = c.reloading;
    state.quitting = c.quitting;
    const auto before = commands().size();
    const auto notices_before = notices_->shown().size();
    {
      auto held = c.gate_held ? state.storage.try_enter() : std::nullopt;
      dispatch_full(*app_, "start");
      settle();
    }
    ASSERT_EQ(commands().size() - before, c.sends ? 1u : 0u);
    const auto shown = notices_->shown();
    ASSERT_EQ(shown.size() - notices_before, c.notice_detail ? 1u : 0u);
    if (c.notice_detail) {
      EXPECT_EQ(shown.back().detail, *c.notice_detail);
      EXPECT_EQ(shown.back().hold, kDispatchNoticeHold);
      EXPECT_FALSE(shown.back().session_id.has_value());
    }
    if (c.sends) {
      const auto command = commands().back();
      EXPECT_EQ(command["version"], 1);
      EXPECT_EQ(command["kind"], "command");
      EXPECT_EQ(command["action"], "start");
      EXPECT_EQ(command["epoch"], kEpoch);
      const auto session = command["session_id"].get<std::string>();
      EXPECT_TRUE(base::Uuid::parse(session).has_value());
      EXPECT_TRUE(base::Uuid::parse(command["command_id"].get<std::string>()).has_value());
      EXPECT_EQ(on_strand([](DictationState& d) { return d.pending_start; }), session);
      EXPECT_EQ(on_strand([](DictationState& d) { return d.hold_target; }), (Target{std::string(kEpoch), session}));
      // The permit is held only until the command is out.
      EXPECT_TRUE(state.storage.try_enter().has_value());
    }
  }
}

TEST_F(DictationTest, TwoStartsSendOneAndAStopGoesToThePendingSession) {
  on_strand([](DictationState& d) { d.last_snapshot = snapshot("idle", 1, "aaaaaaaa-2222-4333-8444-555555555555"); });
  dispatch_full(*app_, "start", std::nullopt, "mode-7");
  dispatch_full(*app_, "start");
  settle();
  ASSERT_EQ(commands().size(), 1u);
  const auto session = commands()[0]["session_id"].get<std::string>();
  EXPECT_EQ(on_strand([](DictationState& d) { return d.mode_request; }), (Target{session, "mode-7"}));

  dispatch_full(*app_, "stop");
  settle();
  ASSERT_EQ(commands().size(), 2u);
  EXPECT_EQ(commands()[1]["action"], "stop");
  EXPECT_EQ(commands()[1]["session_id"], session);  // not the snapshot's older session
  EXPECT_EQ(commands()[1]["epoch"], kEpoch);
  EXPECT_FALSE(on_strand([](DictationState& d) { return d.pending_start; }).has_value());
  EXPECT_TRUE(on_strand([&](DictationState& d) { return d.stop_times.find(*base::Uuid::parse(session)); }).has_value());
}

TEST_F(DictationTest, StopsAndCancelsNeedATargetThatStillMatches) {
  dispatch_full(*app_, "stop");  // no snapshot: nothing
  on_strand([](DictationState& d) { d.last_snapshot = snapshot("capturing"); });
  dispatch_full(*app_, "stop", Target{std::string(kOtherEpoch), std::string(kSession)});  // the page restarted
  dispatch_full(*app_, "stop", Target{std::string(kEpoch), "another session"});
  settle();
  EXPECT_TRUE(commands().empty());
  dispatch_full(*app_, "cancel", Target{std::string(kEpoch), std::string(kSession)});
  settle();
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0]["action"], "cancel");
  EXPECT_EQ(commands()[0]["session_id"], kSession);
}

TEST_F(DictationTest, ARecentPressOpensTheTrace) {
  auto& traces = app_->service->latency()->traces;
  for (auto [age, first] : {std::pair{std::chrono::milliseconds(1900), "shortcut_pressed"},
                            std::pair{std::chrono::milliseconds(2000), "start_requested"}}) {
    on_strand([&](DictationState& d) {
      d.last_snapshot = snapshot("idle");
      d.pending_start.reset();
      d.press_instant = clock_->now();
    });
    clock_->advance(age);
    dispatch_full(*app_, "start");
    settle();
    const auto session = *base::Uuid::parse(commands().back()["session_id"].get<std::string>());
    const auto trace = latency::snapshot(traces, session);
    ASSERT_FALSE(trace.is_null());
    EXPECT_EQ(trace["events"][0]["stage"], first) << age.count();
    EXPECT_EQ(trace["events"].back()["stage"], "start_dispatched");
    EXPECT_FALSE(on_strand([](DictationState& d) { return d.press_instant; }).has_value());
  }
}

// The key hook, the main thread and the page's relay hand their work to the dictation strand and
// never wait for it: with the strand held busy each returns at once, and once it is free the work
// runs in the order it was handed over (the start sees the snapshot sent before it).
TEST_F(DictationTest, CallersHandOverWithoutWaitingForTheStrand) {
  std::promise<void> release;
  std::promise<void> busy;
  app_->state->dictation.post([&, until = release.get_future().share()](DictationState&) {
    busy.set_value();
    until.wait();
  });
  busy.get_future().wait();
  EXPECT_TRUE(call("main", "session_event", Json{{"message", snapshot("idle")}}.dump()).ok);
  dispatch_full(*app_, "start");
  shortcut_event_at(app_, /*cancel=*/true, /*pressed=*/true, clock_->now());
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(count("quillo-session"), 0u);
  release.set_value();
  settle();
  ASSERT_EQ(count("quillo-session"), 1u);
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["action"], "start");
  EXPECT_EQ(sent[1]["action"], "cancel");
  EXPECT_EQ(sent[1]["session_id"], sent[0]["session_id"]);
}

TEST(StopTimes, FirstStopWinsAndEightAreKept) {
  StopTimes times;
  const StopTimes::Instant t0{};
  std::vector<base::Uuid> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(base::Uuid::v4());
  times.record(ids[0], t0 + std::chrono::seconds(1));
  times.record(ids[0], t0 + std::chrono::seconds(2));
  EXPECT_EQ(times.find(ids[0]), t0 + std::chrono::seconds(1));
  for (int i = 1; i < 9; ++i) times.record(ids[i], t0);
  EXPECT_FALSE(times.find(ids[0]).has_value());
  EXPECT_TRUE(times.find(ids[1]).has_value());
  EXPECT_TRUE(times.find(ids[8]).has_value());
}

TEST_F(DictationTest, SessionEventChecksTheMessage) {
  // Pads a message with a string field to exactly `size` bytes of compact JSON.
  auto sized = [](std::size_t size) {
    Json m = snapshot("idle");
    m["pad"] = "";
    m["pad"] = std::string(size - m.dump().size(), 'x');
    return m;
  };
  Json fraction = snapshot("idle");
  fraction["version"] = 1.0;
  Json bad_epoch = snapshot("idle");
  bad_epoch["epoch"] = "not-a-uuid";
  EXPECT_TRUE(send(sized(4096)).ok);
  EXPECT_EQ(send(sized(4097)).text, kInvalidSessionEvent);
  EXPECT_EQ(send(fraction).text, kInvalidSessionEvent);
  EXPECT_EQ(send(bad_epoch).text, kInvalidSessionEvent);
  EXPECT_EQ(send(Json::array()).text, kInvalidSessionEvent);
  EXPECT_EQ(call("overlay", "session_event", Json{{"message", snapshot("idle")}}.dump()).text, security::kUntrusted);
}

TEST_F(DictationTest, SnapshotsMoveForwardWithinAnEpoch) {
  ASSERT_TRUE(send(snapshot("capturing", 5)).ok);
  ASSERT_TRUE(send(snapshot("saving", 5)).ok);  // stale: acknowledged, not kept, not relayed
  EXPECT_EQ((*last_snapshot())["state"], "capturing");
  EXPECT_EQ(count("quillo-session"), 1u);
  ASSERT_TRUE(send(snapshot("saving", 9)).ok);
  ASSERT_TRUE(send(snapshot("idle", 1, kSession, kOtherEpoch)).ok);  // a new epoch starts over
  EXPECT_EQ((*last_snapshot())["epoch"], kOtherEpoch);
  EXPECT_EQ(count("quillo-session"), 3u);
  // Other kinds are only relayed.
  ASSERT_TRUE(send(Json{{"version", 1}, {"kind", "level"}, {"epoch", kEpoch}, {"revision", 1}}).ok);
  settle();
  EXPECT_EQ(count("quillo-session"), 4u);
  EXPECT_EQ((*last_snapshot())["epoch"], kOtherEpoch);
}

// The tray shows the recording mark from the first capturing snapshot until one that is not, and
// with sounds on each change plays its cue; a reloaded main page clears the mark without a cue.
TEST_F(DictationTest, TheRecordingMarkAndCuesFollowCapturingSnapshots) {
  using platform::sound::Cue;
  // The tray keeps the recording's start while the mark is on.
  auto marked_now = [this] { return app_->state->tray_menu->recording_since.get().has_value(); };
  app_->sound = sound_;
  write_system_settings(R"({"launch_at_login":false,"sounds":true,"duck_audio":false})");
  const std::tuple<Json, bool, std::vector<Cue>> steps[] = {
      {snapshot("requesting", 1), false, {}},
      {snapshot("capturing", 2), true, {Cue::start}},
      {snapshot("capturing", 3), true, {Cue::start}},
      {snapshot("transcribing", 4), false, {Cue::start, Cue::stop}},
      {snapshot("capturing", 5), true, {Cue::start, Cue::stop, Cue::start}},
  };
  for (const auto& [message, marked, played] : steps) {
    ASSERT_TRUE(send(message).ok);
    windows_->run_posted();
    EXPECT_EQ(marked_now(), marked) << message.dump();
    EXPECT_EQ(sound_->played(), played) << message.dump();
  }
  page_load_started(app_, "main");
  windows_->run_posted();
  EXPECT_FALSE(marked_now());
  EXPECT_EQ(sound_->played().size(), 3u);
}

// Sounds off, no file (every option off) or a file that cannot be used: the mark still follows
// the dictation, no cue plays, and a bad file is left as it was.
TEST_F(DictationTest, WithoutTheSoundsOptionOnlyTheMarkChanges) {
  // The tray keeps the recording's start while the mark is on.
  auto marked_now = [this] { return app_->state->tray_menu->recording_since.get().has_value(); };
  app_->sound = sound_;
  const std::optional<std::string> files[] = {
      R"({"sounds":false})", std::nullopt, R"({"sounds":true,"volume":3})", "not json"};
  std::uint64_t revision = 1;
  for (const auto& file : files) {
    std::filesystem::remove(root_ / "State" / system::kSettingsFile);
    if (file) write_system_settings(*file);
    else (void)system::load(*app_);
    ASSERT_TRUE(send(snapshot("capturing", ++revision)).ok);
    windows_->run_posted();
    EXPECT_TRUE(marked_now()) << file.value_or("no file");
    ASSERT_TRUE(send(snapshot("idle", ++revision)).ok);
    windows_->run_posted();
    EXPECT_FALSE(marked_now()) << file.value_or("no file");
    EXPECT_EQ(sound_->played(), std::vector<platform::sound::Cue>{}) << file.value_or("no file");
    if (file) {
      EXPECT_EQ(base::fs::read_file(root_ / "State" / system::kSettingsFile).value_or(""), *file);
    }
  }
}

// The panel is asked up by a dictation's first snapshot and down once it settles, each change once;
// it is a window that never takes the focus from the application the text is for.
TEST_F(DictationTest, ThePanelFollowsTheDictationWithoutTakingTheFocus) {
  EXPECT_FALSE(windows_->window("overlay")->window_spec.focusable);
  const std::pair<Json, std::vector<bool>> steps[] = {
      {snapshot("idle", 1), {false}},
      {snapshot("requesting", 2), {false, true}},
      {snapshot("capturing", 3), {false, true}},
      {snapshot("transcribing", 4), {false, true}},
      {snapshot("success", 5), {false, true, false}},
      {snapshot("capturing", 6), {false, true, false, true}},
      {snapshot("canceled", 7), {false, true, false, true, false}},
  };
  for (const auto& [message, followed] : steps) {
    ASSERT_TRUE(send(message).ok);
    EXPECT_EQ(notices_->followed(), followed) << message.dump();
  }
}

TEST_F(DictationTest, TheFirstSettledSnapshotClearsThePendingStart) {
  on_strand([](DictationState& d) { d.last_snapshot = snapshot("idle"); });
  dispatch_full(*app_, "start");
  settle();
  const auto session = commands()[0]["session_id"].get<std::string>();
  ASSERT_TRUE(send(snapshot("requesting", 2, session)).ok);
  EXPECT_EQ(on_strand([](DictationState& d) { return d.pending_start; }), session);
  ASSERT_TRUE(send(snapshot("capturing", 3, session)).ok);
  EXPECT_FALSE(on_strand([](DictationState& d) { return d.pending_start; }).has_value());
}

TEST_F(DictationTest, RefusedAndWaiting) {
  on_strand([](DictationState& d) { d.last_snapshot = snapshot("idle"); });
  dispatch_full(*app_, "start");
  settle();
  const auto session = commands()[0]["session_id"].get<std::string>();
  ASSERT_TRUE(call("main", "session_refused", Json{{"sessionId", session}, {"code", "canceled"}}.dump()).ok);
  EXPECT_FALSE(on_strand([](DictationState& d) { return d.pending_start; }).has_value());
  EXPECT_FALSE(on_strand([](DictationState& d) { return d.hold_target; }).has_value());
  EXPECT_TRUE(notices_->shown().empty());  // a cancellation is no refusal to tell about
  ASSERT_TRUE(call("main", "session_refused", Json{{"sessionId", session}}.dump()).ok);
  settle();
  ASSERT_EQ(notices_->shown().size(), 1u);
  EXPECT_EQ(notices_->shown()[0].detail, kRefusedDetail);

  ASSERT_TRUE(call("main", "session_waiting", R"({"count":3})").ok);
  EXPECT_EQ(on_strand([](DictationState& d) { return d.waiting_count; }), 3u);
  EXPECT_EQ(windows_->emitted().back().event, "quillo-waiting");
  EXPECT_EQ(windows_->emitted().back().payload, R"({"count":3})");
}

}  // namespace
}  // namespace shell

#include <chrono>
#include <thread>

#include "apps/api/desktop_settings/setup.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/test_support.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/quit.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "base/testing/wait.h"

namespace shell {
namespace {

using platform::shell::WindowEvent;

WindowEvent event(WindowEvent::Kind kind) {
  WindowEvent e;
  e.kind = kind;
  return e;
}

class LifecycleTest : public ShellFixture {
 protected:
  std::size_t count(std::string_view event) const {
    std::size_t n = 0;
    for (const auto& e : windows_->emitted()) n += e.event == event;
    return n;
  }
  base::Clock::Duration quit_with_maintenance_held(int held);
};

TEST_F(LifecycleTest, QuitRequestIsIdempotentAndFallsBackAfterFiveSeconds) {
  request_quit(app_);
  EXPECT_TRUE(call("main", "request_quit_command").ok);
  EXPECT_EQ(count("quillo-quit"), 1u);
  EXPECT_EQ(windows_->emitted().front().label, "main");
  EXPECT_EQ(app_->timers->pending(), 1u);

  clock_->advance(kQuitFallback - std::chrono::milliseconds(1));
  EXPECT_FALSE(windows_->exit_status().has_value());
  clock_->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(windows_->wait_for_exit());
  EXPECT_EQ(*windows_->exit_status(), 0);
}

TEST_F(LifecycleTest, QuitReadyExitsOnlyWhileAQuitIsPending) {
  EXPECT_TRUE(call("main", "quit_ready").ok);
  EXPECT_FALSE(windows_->exit_status().has_value());
  EXPECT_EQ(call("tray-menu", "quit_ready").text, security::kUntrusted);

  request_quit(app_);
  EXPECT_TRUE(call("main", "quit_ready").ok);
  ASSERT_TRUE(windows_->wait_for_exit());
  EXPECT_EQ(*windows_->exit_status(), 0);
}

// The quit lets the local speech model go: deselected, and its worker awaited (a reading every
// 50 ms, at most 100 of them) before the process exits. The runtime's maintenance lock, held here
// for `held` readings, refuses the deselect meanwhile (as the runtime's own reconcile pass does
// while it runs): the quit tries again at each reading. Answers how long after the quit request
// (on the test's clock) the process exited.
base::Clock::Duration LifecycleTest::quit_with_maintenance_held(int held) {
  auto setup = app_->service->setup();
  if (!setup.has_value() || !*setup || !(*setup)->runtime()) {
    ADD_FAILURE() << "no local runtime";
    return {};
  }
  const auto& runtime = (*setup)->runtime();
  // The runtime's reconcile pass, run at start and woken again by the selection, takes the lock for
  // a moment (longer on a busy machine than a thousand tries in a row take): the selection, like the
  // hold below, is tried again until the pass has let go.
  EXPECT_TRUE(
      local_stt::testing::select_when_free(*runtime, desktop_settings::catalog::models().front().id).has_value());
  const auto give_up = std::chrono::steady_clock::now() + base::testing::kWait;
  std::optional<local_stt::managed::execution::Maintenance> hold;
  while (!hold && std::chrono::steady_clock::now() < give_up) {
    if (auto taken = runtime->maintenance(); taken.has_value()) hold.emplace(std::move(*taken));
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(hold.has_value());

  const auto start = clock_->now();
  request_quit(app_);
  auto ready = windows_->invoke("main", "quit_ready", "{}");  // answered once the shutdown is done
  // The quit's fallback timer, the runtime's reconcile loop and the shutdown's pause wait on the
  // clock; time moves a reading at a time while all three do, the shutdown's pause ending a reading
  // from now. Moving it while the shutdown is between readings would add time and no reading.
  const auto real_start = std::chrono::steady_clock::now();
  for (int readings = 0; !windows_->exit_status();) {
    if (readings > kWorkerReadings || std::chrono::steady_clock::now() - real_start > std::chrono::seconds(120)) {
      ADD_FAILURE() << "the wait outlasts its readings";
      break;
    }
    if (readings == held) hold.reset();
    if (!clock_->wait_for_waiter_until(clock_->now() + kWorkerReadingGap, 3, std::chrono::milliseconds(500))) continue;
    clock_->advance(kWorkerReadingGap);
    ++readings;
    (void)windows_->wait_for_exit(std::chrono::milliseconds(20));
  }
  const auto elapsed = clock_->now() - start;
  hold.reset();
  EXPECT_TRUE(windows_->wait_for_exit());
  EXPECT_EQ(windows_->exit_status(), 0);
  EXPECT_EQ(ready.wait_for(base::testing::kWait), std::future_status::ready);
  if (ready.valid()) {
    EXPECT_TRUE(ready.get().ok);
  }
  EXPECT_EQ(runtime->desired().has_value(), held >= kWorkerReadings);
  return elapsed;
}

TEST_F(LifecycleTest, QuitDeselectsTheLocalModelAndExitsOnceItsWorkerHasGone) {
  EXPECT_LT(quit_with_maintenance_held(0), kWorkerReadings * kWorkerReadingGap);
  auto setup = app_->service->setup();
  ASSERT_TRUE(setup.has_value());
  EXPECT_TRUE(std::holds_alternative<local_stt::managed::worker::Idle>((*setup)->runtime()->worker()));
}

TEST_F(LifecycleTest, QuitRetriesARefusedDeselect) {
  const auto elapsed = quit_with_maintenance_held(3);
  EXPECT_GE(elapsed, 3 * kWorkerReadingGap);
  EXPECT_LT(elapsed, kWorkerReadings * kWorkerReadingGap);
}

TEST_F(LifecycleTest, QuitExitsAfterAHundredReadingsWhenTheModelCannotBeLetGo) {
  EXPECT_EQ(quit_with_maintenance_held(kWorkerReadings), kWorkerReadings * kWorkerReadingGap);
}

TEST_F(LifecycleTest, MainPageLoadResetsDictationState) {
  auto& state = *app_->state;
  on_strand([](DictationState& d) {
    d.last_snapshot = base::json::Value{{"state", "capturing"}};
    d.pending_start = "session";
    d.waiting_count = 3;
    d.capturing_shortcut = true;
  });
  state.history_reloading = true;

  page_load_started(app_, "overlay");  // only the main page counts
  EXPECT_TRUE(state.history_reloading.load());

  page_load_started(app_, "main");
  const auto d = on_strand([](DictationState& now) { return now; });
  EXPECT_FALSE(d.last_snapshot.has_value());
  EXPECT_FALSE(d.pending_start.has_value());
  EXPECT_EQ(d.waiting_count, 0u);
  EXPECT_FALSE(state.history_reloading.load());
  EXPECT_FALSE(d.capturing_shortcut);
  auto events = windows_->emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, "overlay");
  EXPECT_EQ(events[0].event, "quillo-waiting");
  EXPECT_EQ(events[0].payload, R"({"count":0})");
}

TEST_F(LifecycleTest, WindowEvents) {
  windows_->show("main");
  EXPECT_TRUE(window_event(app_, "main", event(WindowEvent::Kind::close_requested)));
  EXPECT_FALSE(windows_->window("main")->visible);
  EXPECT_TRUE(window_event(app_, "overlay", event(WindowEvent::Kind::close_requested)));
  windows_->show("tray-menu");
  EXPECT_FALSE(window_event(app_, "tray-menu", event(WindowEvent::Kind::focus_lost)));
  EXPECT_FALSE(windows_->window("tray-menu")->visible);
  EXPECT_FALSE(window_event(app_, "main", event(WindowEvent::Kind::moved)));
}

// The capture status goes to the main page when it differs from what the page was sent last, and
// again to a page loaded since; a quit under way holds the loop back until it is abandoned.
TEST_F(LifecycleTest, StatusPassSendsTheCaptureStatusWhenItChanges) {
  status_pass(*app_);
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 1u);  // idle both times: sent once

  ASSERT_TRUE(app_->state->capture.start(base::Uuid::v4(), "en").has_value());
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 2u);
  EXPECT_NE(windows_->emitted().back().payload.find(R"("active":true)"), std::string::npos);

  ASSERT_TRUE(app_->state->capture.stop().has_value());
  app_->state->quitting = true;
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 2u);
  app_->state->quitting = false;  // the quit was abandoned
  status_pass(*app_);
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 3u);

  page_load_started(app_, "main");  // nothing changed, but the new page has not been told
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 4u);
}

// The chosen local model's state goes to the panel's page when it changes, and again to a page that
// has loaded and said it is ready since, having missed what was sent before it listened.
TEST_F(LifecycleTest, StatusPassSendsTheModelStateWhenItChanges) {
  auto setup = app_->service->setup();
  ASSERT_TRUE(setup.has_value() && *setup && (*setup)->runtime());
  ASSERT_TRUE(local_stt::testing::select_when_free(*(*setup)->runtime(), desktop_settings::catalog::models().front().id)
                  .has_value());
  const auto models = [&] {
    std::vector<std::string> sent;
    for (const auto& e : windows_->emitted())
      if (e.event == "quillo-model") sent.push_back(e.payload);
    return sent;
  };
  for (int pass = 0; pass < 5; ++pass) status_pass(*app_);
  auto sent = models();
  ASSERT_FALSE(sent.empty());
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_NE(sent[i], sent[i - 1]) << "sent again unchanged";

  page_load_started(app_, "overlay");
  ASSERT_TRUE(call("overlay", "overlay_action", R"({"action":"ready"})").ok);
  status_pass(*app_);
  EXPECT_EQ(models().size(), sent.size() + 1);
}

// Each pass sends the job of the page's last snapshot while that is queued or being transcribed,
// and nothing once the page has moved on or been reloaded.
TEST_F(LifecycleTest, StatusPassSendsTheActiveSessionsJobOnly) {
  auto pipeline = app_->service->pipeline();
  ASSERT_TRUE(pipeline.has_value());
  auto job = (*pipeline)->jobs()->submit(
      jobs::testing::request_for(jobs::testing::save_recording(*(*pipeline)->recordings(), dir_.path())));
  ASSERT_TRUE(job.has_value()) << job.error().message;
  const base::json::Value stored = job->id.to_string(), missing = base::Uuid::v4().to_string(), none = nullptr;
  const auto epoch = base::Uuid::v4().to_string();
  std::uint64_t revision = 0;
  const auto report = [&](const char* state, const base::json::Value& job_id) {
    const base::json::Value message{{"version", 1},
                                    {"kind", "snapshot"},
                                    {"epoch", epoch},
                                    {"revision", ++revision},
                                    {"session_id", base::Uuid::v4().to_string()},
                                    {"job_id", job_id},
                                    {"state", state},
                                    {"audio_saved", !job_id.is_null()},
                                    {"error_code", nullptr}};
    const auto sent = call("main", "session_event", base::json::Value{{"message", message}}.dump());
    EXPECT_TRUE(sent.ok) << state << ": " << sent.text;
  };
  const struct {
    const char* state;
    const base::json::Value& job_id;
    std::size_t sent;  // job statuses sent by then
  } cases[] = {{"capturing", none, 0},
               {"transcribing", missing, 0},
               {"transcribing", stored, 1},
               {"queued", stored, 2},
               {"success", stored, 2}};
  for (const auto& c : cases) {
    report(c.state, c.job_id);
    on_strand([](DictationState&) {});
    status_pass(*app_);
    EXPECT_EQ(count("quillo-job-status"), c.sent) << c.state << " " << c.job_id.dump();
  }
  report("transcribing", stored);
  page_load_started(app_, "main");
  on_strand([](DictationState&) {});
  status_pass(*app_);
  EXPECT_EQ(count("quillo-job-status"), 2u);
}

}  // namespace
}  // namespace shell

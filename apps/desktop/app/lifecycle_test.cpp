#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/quit.h"
#include "apps/desktop/app/testing/shell_fixture.h"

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

TEST_F(LifecycleTest, StatusPassIdlesWhileQuittingAndResumes) {
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 1u);
  app_->state->quitting = true;
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 1u);
  app_->state->quitting = false;  // the quit was abandoned
  status_pass(*app_);
  EXPECT_EQ(count("quillo-capture-status"), 2u);
}

TEST_F(LifecycleTest, StatusPassSendsTheActiveSessionsJobOnly) {
  const auto missing = base::Uuid::v4().to_string();
  for (const auto& snapshot : {base::json::Value{{"state", "capturing"}, {"job_id", missing}},
                               base::json::Value{{"state", "queued"}, {"job_id", "not-a-uuid"}},
                               base::json::Value{{"state", "transcribing"}, {"job_id", missing}}}) {
    on_strand([&](DictationState& d) { d.last_snapshot = snapshot; });
    status_pass(*app_);
  }
  EXPECT_EQ(count("quillo-job-status"), 0u);  // the last one names no stored job
}

}  // namespace
}  // namespace shell

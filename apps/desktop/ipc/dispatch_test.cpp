#include "apps/desktop/ipc/dispatch.h"

#include <future>

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/updates/updates.h"
#include "base/result.h"
#include "base/testing/wait.h"

namespace shell {
namespace {

class DispatchTest : public ShellFixture {};

TEST_F(DispatchTest, TrustCheckComesBeforeArguments) {
  struct Case {
    std::string label, command, args;
  };
  const Case cases[] = {
      {"tray-menu", "capture_start", "not json"},    // a main command from the tray page
      {"overlay", "capture_start", "{}"},
      {"main", "overlay_action", R"({"action":"x"})"},
      {"overlay", "tray_menu_dismiss", "{}"},
      {"main", "no_such_command", "{}"},
      {"main", "", "{}"},
      {"main", "DATA_LOCATION", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.command);
    auto answer = call(c.label, c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, security::kUntrusted);
  }
}

TEST_F(DispatchTest, ForeignPageLosesEveryCommand) {
  windows_->set_url("main", "https://example.com/index.html");
  EXPECT_EQ(call("main", "data_location").text, security::kUntrusted);
  windows_->set_url("main", "pellwick://localhost/?tab=home");
  auto answer = call("main", "data_location");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(base::json::Value::parse(answer.text), (base::json::Value{{"root", root_.string()}}));
}

TEST_F(DispatchTest, MainThreadCommandsAnswerAtOnceTasksOnTheRuntime) {
  // data_location runs on the calling (main) thread: the answer is there when invoke returns.
  auto main = windows_->invoke("main", "data_location", "{}");
  EXPECT_EQ(main.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // capture_status is a task; its owner is not built, so it answers the clear refusal.
  auto task = call("main", "capture_status");
  EXPECT_FALSE(task.ok);
  EXPECT_EQ(task.text, not_available("capture_status"));
}

TEST_F(DispatchTest, ATaskIsJudgedByTheDocumentThatMadeTheCall) {
  // A task's body checks its window from the runtime. By then the window's address may not be
  // readable (a reading waits for the main thread, which a panel rebuild can hold past its time-out):
  // the body still sees the document that made the call, read as the call arrived.
  std::promise<void> started, go;
  auto release = go.get_future().share();
  serve_main({{"capture_status", [&started, release](const security::Caller& caller, const base::json::Value&) -> Answer {
                 started.set_value();
                 release.wait();
                 TRY(security::window_only(caller, "main"));
                 return nullptr;
               }}});
  auto answer = windows_->invoke("main", "capture_status", "{}");
  started.get_future().wait();
  windows_->set_url("main", std::nullopt);
  go.set_value();
  ASSERT_EQ(answer.wait_for(base::testing::kWait), std::future_status::ready);
  const auto got = answer.get();
  EXPECT_TRUE(got.ok) << got.text;
  // What arrives from a document that cannot be read is refused as before.
  EXPECT_EQ(call("main", "capture_status").text, security::kUntrusted);
}

TEST_F(DispatchTest, ArgumentRefusalsPrecedeTheBody) {
  EXPECT_EQ(call("main", "shortcut_capture", "{}").text, "command shortcut_capture missing required key active");
  EXPECT_TRUE(call("main", "shortcut_capture", R"({"active":true})").ok);
  EXPECT_TRUE(on_strand([](DictationState& d) { return d.capturing_shortcut; }));
  EXPECT_TRUE(call("main", "shortcut_capture", R"({"active":false,"unknown":1})").ok);
  EXPECT_FALSE(on_strand([](DictationState& d) { return d.capturing_shortcut; }));
  EXPECT_NE(call("main", "capture_get", R"({"id":"x"})").text.find("invalid args `id`"), std::string::npos);
}

TEST_F(DispatchTest, UpdatesStatusAndCancel) {
  auto status = call("main", "updates_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(base::json::Value::parse(status.text), base::json::Value::parse(
            R"({"installed":"0.1.0","available":null,"notes":null,"stage":"unchecked","downloaded":0,"total":null,"checked_at":null,"error":null})"));

  app_->updates->pending.staged = "package";
  app_->updates->change_view([](updates::View& v) {
    v.stage = "downloaded";
    v.available = "0.2.0";
    v.downloaded = 10;
    v.total = 10;
    v.checked_at = 5;
  });
  {
    auto permit = app_->updates->operation.try_enter();  // a check is running
    EXPECT_EQ(call("main", "updates_cancel").text, updates::kBusy);
  }
  EXPECT_TRUE(call("main", "updates_cancel").ok);
  EXPECT_FALSE(app_->updates->pending.staged.has_value());
  auto view = app_->updates->view();
  EXPECT_EQ(view.stage, "unchecked");
  EXPECT_FALSE(view.available.has_value());
  EXPECT_EQ(view.downloaded, 0u);
  EXPECT_EQ(view.checked_at, 5u);

  std::stop_source download;
  app_->updates->cancel = download;
  EXPECT_TRUE(call("main", "updates_cancel").ok);
  EXPECT_TRUE(download.stop_requested());
}

}  // namespace
}  // namespace shell

/*
 * Checks how the delivery table learns a session's targets, first through the capture functions
 * themselves, then through dispatch and the main page's session messages. The frontmost
 * application is a fake the tests switch at will, so a session can start in the editor and stop
 * somewhere else. Results are read from the table through `with`, under its mutex.
 */
#include "apps/desktop/delivery/commands/targets.h"

#include <unistd.h>

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/dictation/dictation.h"
#include "platform/frontmost/frontmost_fake.h"

namespace shell::delivery {
namespace {

class DeliveryTargetsTest : public ShellFixture {
 protected:
  platform::frontmost::FakeFrontmost apps_;
};

TEST_F(DeliveryTargetsTest, StopTargetIsKeptOnlyForAnotherApplication) {
  const auto editor = apps_.launch(platform::frontmost::fake_pid(4100), 1700000000.25, "Editor");
  const auto terminal = apps_.launch(platform::frontmost::fake_pid(4200), 1700000100.5, "Terminal");
  // Launched under the test process's real pid, the value capture_stop_target compares with.
  const auto self = apps_.launch(static_cast<std::int32_t>(::getpid()), 1699999999.0, "Pellwick Ziduvid");
  (void)self;
  // `with_prefer_stop` is the target expected when the stop application is preferred. Only the
  // first row has a usable one, the terminal; the other two fall back to the editor.
  struct Case {
    std::string_view name;
    std::optional<std::int32_t> front_at_stop;
    std::optional<Target> with_prefer_stop;
  } cases[] = {
      {"another application", platform::frontmost::fake_pid(4200), terminal},
      {"this application", static_cast<std::int32_t>(::getpid()), editor},
      {"none", std::nullopt, editor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& state = *app_->state;
    // Each row reuses the id "s", so a stop target left by the row before would hide a missing
    // one.
    state.delivery.set(Delivery{});
    apps_.bring_to_front(platform::frontmost::fake_pid(4100));
    capture_target(state, apps_, "s");
    state.delivery.with([](Delivery& t) { t.captured("s"); });
    apps_.bring_to_front(c.front_at_stop);
    capture_stop_target(state, apps_, "s");
    capture_stop_target(state, apps_, "missing");  // never creates an entry
    state.delivery.with([&](Delivery& t) {
      EXPECT_EQ(t.insertion_target("s", true), c.with_prefer_stop);
      EXPECT_EQ(t.insertion_target("s", false), editor);
      EXPECT_EQ(t.live().size(), 1u);
    });
  }
}

// The road that feeds the table: dispatch records the start target, the main page's snapshots make
// the session eligible or cancel it, and a refused start forgets it.
TEST_F(DeliveryTargetsTest, DispatchAndRelayFeedTheTable) {
  const auto editor = apps_.launch(platform::frontmost::fake_pid(4100), 1700000000.25, "Editor");
  apps_.bring_to_front(platform::frontmost::fake_pid(4100));
  // The fixture holds apps_ as a plain member, so the shared pointer must not delete it.
  app_->frontmost = std::shared_ptr<platform::frontmost::Frontmost>(&apps_, [](auto*) {});
  constexpr std::string_view kEpoch = "6f1c1e3c-2d6b-4b8e-9d7e-0a1b2c3d4e5f";
  // All snapshots share one epoch, and the test numbers them 1, 2, 3 in the order it sends them.
  auto snapshot = [&](std::string_view session, std::string_view state, int revision) {
    return base::json::Value{{"version", 1}, {"kind", "snapshot"}, {"epoch", kEpoch}, {"revision", revision},
                             {"session_id", session}, {"job_id", nullptr}, {"state", state}}.dump();
  };
  // Splices the message in as JSON, not as a quoted string, and settles before returning so the
  // table can be checked straight away.
  auto send = [&](const std::string& message) {
    auto answer = call("main", "session_event", "{\"message\":" + message + "}");
    settle();
    return answer;
  };
  auto session_of_last_start = [&] {
    std::string id;
    // Runs to the end without a break, so the latest start wins; no start at all gives an empty
    // id.
    for (const auto& e : windows_->emitted())
      if (e.event == "quillo-command") id = base::json::Value::parse(e.payload).at("session_id").get<std::string>();
    return id;
  };
  ASSERT_TRUE(send(snapshot("", "idle", 1)).ok);
  dispatch_full(*app_, "start");
  settle();
  const auto first = session_of_last_start();
  ASSERT_FALSE(first.empty());
  auto& table = app_->state->delivery;
  EXPECT_EQ(table.with([&](Delivery& t) { return t.target(first); }), editor);
  // Knowing the target is not enough: the session is wanted only once the page reports it
  // capturing.
  EXPECT_FALSE(table.with([&](Delivery& t) { return t.wanted(first); }));
  ASSERT_TRUE(send(snapshot(first, "capturing", 2)).ok);
  EXPECT_TRUE(table.with([&](Delivery& t) { return t.wanted(first); }));
  ASSERT_TRUE(send(snapshot(first, "canceled", 3)).ok);
  EXPECT_FALSE(table.with([&](Delivery& t) { return t.wanted(first); }));

  dispatch_full(*app_, "start");
  settle();
  const auto second = session_of_last_start();
  ASSERT_NE(second, first);
  ASSERT_TRUE(call("main", "session_refused", "{\"sessionId\":\"" + second + "\",\"code\":\"busy\"}").ok);
  settle();
  // A cancelled session is merely no longer wanted, while a refused one has lost its target too.
  EXPECT_EQ(table.with([&](Delivery& t) { return t.target(second); }), std::nullopt);
}

}  // namespace
}  // namespace shell::delivery

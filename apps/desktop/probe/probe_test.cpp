/*
 * Drives the probe against fake windows, a fake clock and a fake frontmost application, and judges
 * it by the files it writes, its answers and the exit status. Calls through the fixture cover the
 * result and replay commands, while the self-check thread is moved through its two waits by
 * advancing the clock. The overlay part checks the decision alone, then its two steps, then the
 * whole probe, where the test also plays the main thread. Before advancing time, tests wait until
 * the thread is asleep, because the fake clock and the thread would otherwise race.
 */
#include "apps/desktop/probe/probe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/storage/atomic_json.h"
#include "apps/desktop/tray/system.h"
#include "base/fs/read.h"
#include "platform/frontmost/frontmost_fake.h"

namespace shell::probe {
namespace {

using Json = base::json::Value;

// The fixture's application in probe mode, with a clock of its own for the probe's threads, so
// that the other threads' waits never count among the probe's.
class ProbeTest : public ShellFixture {
 protected:
  // The base set-up comes first because the lines after it use the application it makes. The clock
  // is replaced before a test starts a probe thread.
  void SetUp() override {
    ShellFixture::SetUp();
    set_probe(true);
    app_->probe = true;
    app_->clock = probe_clock_;
  }

  // A shell state with the probe flag `on`; the data lease passes from the old state to the new.
  void set_probe(bool on) {
    // The old state goes before the lock is requested: a Shell owns the lease it is given, so
    // asking while the old one lives would find the lock taken.
    app_->state.reset();
    auto lease = base::fs::FileLock::try_acquire(root_ / "Data" / "desktop.lock");
    // Two levels are checked, the attempt itself and whether it obtained the lock, since the move
    // below dereferences both.
    ASSERT_TRUE(lease && *lease);
    app_->state = std::make_shared<Shell>(app_->capture, root_, on, std::move(**lease));
  }

  std::optional<std::string> result_file() const {
    auto text = base::fs::read_file(root_ / kResultFile);
    if (!text) return std::nullopt;
    return *text;
  }

  std::shared_ptr<base::FakeClock> probe_clock_ = std::make_shared<base::FakeClock>();
};

// An empty false_at is unequal to every index, so all entries are true. With map_of(3, 1),
// check_00 and check_02 are true and check_01 is false.
Json map_of(std::size_t entries, std::optional<std::size_t> false_at = std::nullopt) {
  Json map = Json::object();
  for (std::size_t i = 0; i < entries; ++i) map[fmt::format("check_{:02}", i)] = (false_at != i);
  return map;
}

TEST_F(ProbeTest, ResultIsWrittenAndEndsTheRunWithWhetherEveryCheckPassed) {
  struct Case {
    const char* name;
    bool probe;
    Json result;
    std::optional<std::string_view> refusal;  // none: answered with nothing
    std::optional<int> status;                // none: the process keeps running
  };
  // Sixteen is the largest accepted count, so 16 and 17 sit on either side of the limit. An empty
  // result ends with 0, because no entry is false.
  const Case cases[] = {
      {"probe mode off", false, map_of(1), kDisabled, std::nullopt},
      {"seventeen entries", true, map_of(17), kDisabled, std::nullopt},
      {"sixteen entries, all true", true, map_of(16), std::nullopt, 0},
      {"one false", true, map_of(3, 1), std::nullopt, 1},
      {"empty", true, Json::object(), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's file, so a file found afterwards was written by this row.
    std::filesystem::remove(root_ / kResultFile);
    set_probe(c.probe);
    serve_main({});
    auto answer = call("main", "probe_result", Json{{"result", c.result}}.dump());
    if (c.refusal) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.text, *c.refusal);
      EXPECT_FALSE(result_file().has_value());
    } else {
      EXPECT_TRUE(answer.ok) << answer.text;
      // An answer without content arrives as the JSON text null.
      EXPECT_EQ(answer.text, "null");
      ASSERT_TRUE(result_file().has_value());
      // Compared after parsing, so spacing in the file does not matter.
      EXPECT_EQ(Json::parse(*result_file()), c.result);
    }
    EXPECT_EQ(windows_->exit_status(), c.status);
  }
}

TEST_F(ProbeTest, AResultThatCannotBeWrittenIsAnsweredAndTheRunGoesOn) {
  // A folder where the file goes: the rename over it fails.
  std::filesystem::create_directories(root_ / kResultFile / "inside");
  auto answer = call("main", "probe_result", Json{{"result", map_of(2)}}.dump());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, storage::kDiskFailure);
  // The handler returns on the failed write before it reaches the exit call, which leaves the run
  // to the self-check thread's time limit.
  EXPECT_FALSE(windows_->exit_status().has_value());
}

TEST_F(ProbeTest, ReplayCommandsRefuseAfterTheWindowCheck) {
  const std::pair<const char*, const char*> calls[] = {
      {"dictation_probe_command", R"({"action":"start"})"},
      {"dictation_probe_receipt", "{}"},
      {"dictation_probe_receipt", R"({"elapsedMs":12,"visibleMs":3})"},
  };
  for (const auto& [command, args] : calls) {
    EXPECT_EQ(call("main", command, args).text, kReplayDisabled) << command << args;
    // The same call from the overlay window gets the security sentence, which shows that the
    // window check runs before the replay refusal.
    EXPECT_EQ(call("overlay", command, args).text, security::kUntrusted) << command << args;
  }
}

TEST_F(ProbeTest, SelfCheckRunsTheScriptInTheMainPageThenEndsAnUnansweredRunWithTwo) {
  ASSERT_TRUE(start_self_check(*app_).has_value());
  // Ensures that the thread's sleep has begun; advancing earlier could move the clock before the
  // thread works out when to wake.
  ASSERT_TRUE(probe_clock_->wait_for_waiters(1));
  // Stops at 1999 ms, one short of the delay; the next millisecond must trigger the script.
  probe_clock_->advance(kScriptDelay - std::chrono::milliseconds(1));
  EXPECT_TRUE(windows_->evaluated().empty());
  probe_clock_->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(windows_->wait_for_evaluated(1));
  EXPECT_EQ(windows_->evaluated()[0], std::make_pair(std::string("main"), std::string(script())));

  // The second wait starts after the script was evaluated, so the thread has to be asleep again
  // before its 40 s are counted.
  ASSERT_TRUE(probe_clock_->wait_for_waiters(1));
  probe_clock_->advance(kResultWait - std::chrono::milliseconds(1));
  // Waits in real time, giving a thread that woke too early the chance to show it.
  EXPECT_FALSE(windows_->wait_for_exit(std::chrono::milliseconds(50)));
  probe_clock_->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(windows_->wait_for_exit());
  EXPECT_EQ(windows_->exit_status(), kNoResult);
}

TEST_F(ProbeTest, SelfCheckStopsWithTheApplication) {
  ASSERT_TRUE(start_self_check(*app_).has_value());
  ASSERT_TRUE(probe_clock_->wait_for_waiters(1));
  app_->loops.clear();  // joins: the thread's sleep ends on the stop request
  // Clearing the loops has joined the thread, so nothing can be evaluated after this check.
  EXPECT_TRUE(windows_->evaluated().empty());
  EXPECT_FALSE(windows_->exit_status().has_value());
}

TEST(OverlayProbe, VisibleOnlyWhenThePanelAppearedWithoutTakingFocusOrTheFront) {
  constexpr std::int32_t kOwn = 7;
  struct Case {
    const char* name;
    OverlayReading reading;
    bool visible;
  };
  // Values stand in the order before, now, own, focused, visible. An unchanged front is not
  // enough: {7, 7, 7, false, true} is refused because the front process is this one. A failed
  // query counts against the panel, for focus as well as for visibility.
  const Case cases[] = {
      {"shown quietly", {100, 100, kOwn, false, true}, true},
      {"not on screen", {100, 100, kOwn, false, false}, false},
      {"visibility unreadable", {100, 100, kOwn, false, std::nullopt}, false},
      {"panel took the focus", {100, 100, kOwn, true, true}, false},
      {"focus unreadable", {100, 100, kOwn, std::nullopt, true}, false},
      {"front changed", {100, 200, kOwn, false, true}, false},
      {"this process came to the front", {100, kOwn, kOwn, false, true}, false},
      {"this process was in front", {kOwn, kOwn, kOwn, false, true}, false},
      {"nothing in front before", {std::nullopt, 100, kOwn, false, true}, false},
      {"nothing in front after", {100, std::nullopt, kOwn, false, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(overlay_visible(c.reading), c.visible) << c.name;
}

class OverlayProbeTest : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    // Without this source both overlay steps would read no front process, and the answer would be
    // false whatever the panel did.
    app_->frontmost = frontmost_;
    frontmost_->launch(100, 1.5, "editor");
    frontmost_->bring_to_front(100);
  }

  std::optional<std::string> overlay_file() const {
    auto text = base::fs::read_file(root_ / system::kOverlayProbeFile);
    if (!text) return std::nullopt;
    return *text;
  }

  // Plays the main thread (when `answer` is set) and time until the probe has written its file, or
  // for `steps` of 10 ms.
  void pump(bool answer, int steps = 20'000) {
    // The limit is counted in fake time: 20,000 steps of 10 ms are 200 s, and the loop ends sooner
    // once the file can be read.
    for (int i = 0; i < steps && !overlay_file(); ++i) {
      // Steps the probe thread has posted run here, on the test's thread; leaving them out
      // imitates a main thread that never answers.
      if (answer) windows_->run_posted();
      // The thread is asleep or waiting for a step; bounded, since after its last wait it only writes.
      (void)probe_clock_->wait_for_waiters(1, std::chrono::milliseconds(100));
      probe_clock_->advance(std::chrono::milliseconds(10));
    }
  }

  std::shared_ptr<platform::frontmost::FakeFrontmost> frontmost_ =
      std::make_shared<platform::frontmost::FakeFrontmost>();
};

TEST_F(OverlayProbeTest, StepsShowThePanelThenReadItAndHideIt) {
  EXPECT_EQ(overlay_shown(*app_), 100);
  EXPECT_TRUE(windows_->window("overlay")->visible);
  EXPECT_TRUE(overlay_checked(*app_, 100));
  EXPECT_FALSE(windows_->window("overlay")->visible);

  frontmost_->bring_to_front(std::nullopt);
  EXPECT_EQ(overlay_shown(*app_), std::nullopt);
  // With nothing in front beforehand there is no process to compare with, so the answer is false.
  // The panel is hidden all the same, since hiding does not depend on the answer.
  EXPECT_FALSE(overlay_checked(*app_, std::nullopt));
  EXPECT_FALSE(windows_->window("overlay")->visible);
}

TEST_F(OverlayProbeTest, RecordsEachRoundAndNothingWhenTheMainThreadIsSilent) {
  struct Case {
    const char* name;
    bool focused;
    bool answered;  // the main thread runs the steps
    std::optional<std::string> file;
  };
  // A written file holds one entry for each of three rounds, and focus taken by the panel turns
  // all three false.
  const Case cases[] = {
      {"panel without focus", false, true, R"({"visible_without_key_or_app_activation":[true,true,true]})"},
      {"panel took focus", true, true, R"({"visible_without_key_or_app_activation":[false,false,false]})"},
      // Past the first step's 2 s wait: the probe has ended without writing.
      {"main thread never answers", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_ / system::kOverlayProbeFile);
    windows_->set_focus("overlay", c.focused);
    system::probe_overlay(*app_);
    // The silent case gets 300 steps, 3 s of fake time, enough to pass the 2 s wait without
    // running the full limit.
    pump(c.answered, c.answered ? 20'000 : 300);
    EXPECT_EQ(overlay_file(), c.file);
    // Joins the probe thread first, so it can post nothing more while the leftover steps are run.
    app_->loops.clear();
    windows_->run_posted();  // steps left behind by a round that timed out
    // Holds for the silent case too: a late step that shows the panel must not leave it on screen.
    EXPECT_FALSE(windows_->window("overlay")->visible);
  }
}

}  // namespace
}  // namespace shell::probe

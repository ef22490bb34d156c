/*
 * Runs the whole of run() against an in-memory window shell and a temporary HOME, then judges it
 * by exit status, alerts and the files left on disk. Each test builds its Platform through the
 * fixture, whose lambdas record the shells, options and alerts that the assertions read. Launches
 * refused before a shell exists end with status 1, or 2 for a probe run. Failures inside the
 * set-up step end with status 2 and the general set-up alert.
 */
#include "apps/desktop/app/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "apps/desktop/app/setup.h"
#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/updates/resources.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "platform/shell/window_shell_fake.h"
#include "platform/tray/tray_fake.h"

namespace shell {
namespace {

// The application on the in-memory shell, with HOME in a temporary folder.
class RunTest : public testing::Test {
 protected:
  // With build_tree false the path stays empty, which marks an installed build; the temporary
  // folder holds no runtime manifest, so such a launch stops at the runtime check.
  Platform platform(bool build_tree) {
    Platform p;
    p.make_shell = [this](const platform::shell::Options& options, platform::shell::Callbacks callbacks) {
      auto shell = std::make_unique<platform::shell::FakeWindowShell>(std::move(callbacks), "pellwick://localhost/");
      // run() may be on a second thread while the test waits on ready_, so options_ and shells_
      // change together under the mutex.
      std::lock_guard lock(mutex_);
      options_ = options;
      shells_.push_back(shell.get());
      ready_.notify_all();
      return Platform::ShellResult(std::move(shell));
    };
    p.alert = [this](std::string_view text) { alerts_.emplace_back(text); };
    p.microphone = capture::stereo_microphone();
    // Only HOME is answered, so XDG_DATA_HOME counts as unset and the default data folder falls
    // under home/.local/share in the temporary folder.
    p.env = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "HOME") return (dir_ / "home").string();
      return std::nullopt;
    };
    p.tray = std::make_shared<platform::tray::FakeTray>();
    p.executable = dir_ / "build/bin/pellwick-dictate";
    if (build_tree) p.build_tree = dir_ / "build";
    return p;
  }

  base::testing::TempDir dir_;
  // Not owned: run() holds each shell, so a pointer is good only until that run() returns.
  std::vector<platform::shell::FakeWindowShell*> shells_;
  std::vector<std::string> alerts_;
  std::optional<platform::shell::Options> options_;
  std::mutex mutex_;
  std::condition_variable ready_;
};

TEST_F(RunTest, FailedStartsExitNonZero) {
  const auto root = (dir_ / "root").string();
  const auto probe = (dir_ / "probe").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::optional<std::string_view> alert;
  };
  // An empty alert marks a probe run, which reports through probe.json instead. The last row shows
  // that --hidden before --probe gives an ordinary failure: status 1 and an alert, not status 2.
  const Case cases[] = {
      {{"--autostart", "--hidden"}, 1, kUsage},
      {{"--user-root", "relative"}, 1, kRootNotAbsolute},
      {{"--user-root", root}, 1, resources::kUnreadable},  // installed build without a manifest
      {{"--probe", probe}, 2, std::nullopt},
      {{"--dictation-probe", probe}, 2, std::nullopt},
      {{"--hidden", "--probe", probe}, 1, resources::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    alerts_.clear();
    EXPECT_EQ(run(c.args, platform(false)), c.status);
    if (c.alert) {
      EXPECT_EQ(alerts_, std::vector<std::string>{std::string(*c.alert)});
    } else {
      EXPECT_TRUE(alerts_.empty());
      EXPECT_EQ(base::fs::read_file(dir_ / "probe/probe.json").value(), R"({"startup":false})");
    }
  }
  EXPECT_TRUE(shells_.empty());
  EXPECT_FALSE(std::filesystem::exists("relative"));  // a refused relative root is never written
  // A probe run's failure goes to the default root's log, not into the probe folder.
  auto log = base::fs::read_file(dir_ / "home/.local/share/com.pellwick.dictate/State/startup.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find(" failed: Runtime manifest is unreadable.\n"), std::string::npos);
  EXPECT_NE(base::fs::read_file(dir_ / "root/State/startup.log")->find("failed: Runtime manifest is unreadable."),
            std::string::npos);
}

TEST_F(RunTest, SecondInstanceOnTheSameRootExitsTwo) {
  const std::vector<std::string> args = {"--user-root", (dir_ / "root").string()};
  std::atomic<int> first_status{-1};
  std::jthread first([&] { first_status = run(args, platform(true)); });
  // The first instance is up once its set-up has made its last window.
  platform::shell::FakeWindowShell* shell = nullptr;
  {
    std::unique_lock lock(mutex_);
    // The predicate also covers a shell made before the wait began, whose notification would
    // otherwise be missed.
    ASSERT_TRUE(ready_.wait_for(lock, base::testing::kWait, [&] { return !shells_.empty(); }));
    shell = shells_[0];
  }
  // setup() takes the data lease before it creates any window, so once this one exists the second
  // run is sure to find the lease held.
  ASSERT_TRUE(shell->wait_for_window("tray-menu", base::testing::kWait));
  EXPECT_FALSE(options_->single_instance);  // --user-root: no single-instance guard

  EXPECT_EQ(run(args, platform(true)), 2);
  // The alert carries the general sentence, not the kDataInUse text that setup() returns.
  EXPECT_EQ(alerts_, std::vector<std::string>{std::string(kSetupFailed)});
  EXPECT_FALSE(shell->exit_status().has_value());  // the first is untouched

  // The first run() returns only when its event loop ends, so the exit must come before the join.
  shell->exit(0);
  first.join();
  EXPECT_EQ(first_status.load(), 0);
  auto log = base::fs::read_file(dir_ / "root/State/startup.log").value();
  for (auto line : {"launch hidden=false autostart=false probe=false", "packaged runtime verified", "data lease acquired",
                    "saved jobs ready", "main window and panel created", "tray installed", "setup complete"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(RunTest, TrayThatCannotBeInstalledFailsTheSetUp) {
  auto p = platform(true);
  auto tray = std::make_shared<platform::tray::FakeTray>();
  // The tray menu window is still created; tray::install then fails, and setup() returns before it
  // marks "tray installed".
  tray->fail_install_with("The tray icon could not be shown.");
  p.tray = tray;
  const std::vector<std::string> args = {"--user-root", (dir_ / "root").string()};
  EXPECT_EQ(run(args, p), 2);
  EXPECT_EQ(alerts_, std::vector<std::string>{std::string(kSetupFailed)});
  auto log = base::fs::read_file(dir_ / "root/State/startup.log").value();
  EXPECT_NE(log.find("main window and panel created"), std::string::npos);
  EXPECT_EQ(log.find("tray installed"), std::string::npos);
}

}  // namespace
}  // namespace shell

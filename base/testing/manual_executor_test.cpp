/*
 * Drives the executor from the test's own thread and checks the order of tasks, the time they see
 * and the effect of a stop. Tasks record into locals captured by reference, which works without
 * locking because they run inside run_until_idle() or advance() on that same thread.
 */
#include "base/testing/manual_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace base::testing {
namespace {

using namespace std::chrono_literals;

TEST(ManualExecutor, RunsNothingUntilAskedThenEverythingInOrderOnTheTestThread) {
  ManualExecutor executor;
  std::vector<std::string> order;
  const auto test_thread = std::this_thread::get_id();
  ASSERT_TRUE(executor.post([&](std::stop_token) {
    order.push_back("first");
    EXPECT_EQ(std::this_thread::get_id(), test_thread);
    EXPECT_TRUE(executor.runs_tasks_on_current_thread());
    // Posting from inside a task would deadlock if the executor held its mutex while running it;
    // the new task joins behind "second".
    executor.post([&](std::stop_token) { order.push_back("posted by first"); });
  }));
  executor.post([&](std::stop_token) { order.push_back("second"); });
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(executor.runs_tasks_on_current_thread());
  EXPECT_EQ(executor.run_until_idle(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
  EXPECT_EQ(executor.pending(), 0u);
}

TEST(ManualExecutor, TimedTasksRunWhenTheClockIsAdvancedToThemAndSeeTheirOwnTime) {
  ManualExecutor executor;
  auto& clock = executor.clock();
  const auto start = clock.now();
  std::vector<std::pair<std::string, Clock::Duration>> seen;
  // `what` is copied because the parameter is gone by the time the task runs.
  auto note = [&](std::string what) {
    return [&, what](std::stop_token) { seen.emplace_back(what, clock.now() - start); };
  };
  executor.post_after(3s, note("at 3 s"));
  executor.post_after(1s, [&](std::stop_token) {
    seen.emplace_back("at 1 s", clock.now() - start);
    // Lands ahead of the 3 s timer that was posted first, so advance() has to pick its next stop
    // after running each one.
    executor.post_after(1s, note("set at 1 s for 2 s"));  // a timer re-arming itself
  });
  executor.post_after(10s, note("at 10 s"));
  EXPECT_EQ(executor.run_until_idle(), 0u);  // nothing due yet
  EXPECT_EQ(executor.advance(5s), 3u);
  // The clock goes on to the full 5 s, although the last timer due was at 3 s.
  EXPECT_EQ(clock.now() - start, 5s);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Clock::Duration>>{
                      {"at 1 s", 1s}, {"set at 1 s for 2 s", 2s}, {"at 3 s", 3s}}));
  // Only the 10 s timer is left.
  EXPECT_EQ(executor.pending(), 1u);
}

TEST(ManualExecutor, AStoppedExecutorRefusesPostsAndDropsWhatWaited) {
  ManualExecutor executor;
  bool ran = false;
  executor.post([&](std::stop_token) { ran = true; });
  executor.request_stop();
  EXPECT_FALSE(executor.post([&](std::stop_token) { ran = true; }));
  EXPECT_EQ(executor.run_until_idle(), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace base::testing

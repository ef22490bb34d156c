#include "base/runtime/timers.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/clock_fake.h"
#include "base/log/log.h"

namespace base::runtime {
namespace {

using namespace std::chrono_literals;

class TimersTest : public ::testing::Test {
 protected:
  // Sets a timer that records `label` when it runs.
  Timers::Id record_after(Clock::Duration d, int label) {
    return timers.after(d, [this, label](std::stop_token) {
      std::lock_guard g(mutex);
      ran.push_back(label);
    });
  }
  std::vector<int> seen() {
    std::lock_guard g(mutex);
    return ran;
  }
  // Returns once every task due by now has run: a marker due now runs after them.
  void settle() {
    std::latch marker(1);
    timers.after(0s, [&](std::stop_token) { marker.count_down(); });
    marker.wait();
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Timers timers{clock, "timers"};
  std::mutex mutex;
  std::vector<int> ran;
};

TEST_F(TimersTest, TasksRunWhenTheClockReachesTheirDeadlinesInDeadlineOrder) {
  record_after(3s, 3);
  record_after(1s, 1);
  record_after(1s, 11);  // same deadline: after the one set first
  record_after(2s, 2);
  clock->advance(999ms);
  settle();
  EXPECT_TRUE(seen().empty());
  clock->advance(1s + 1ms);
  settle();
  EXPECT_EQ(seen(), (std::vector<int>{1, 11, 2}));
  clock->advance(1s);
  settle();
  EXPECT_EQ(seen(), (std::vector<int>{1, 11, 2, 3}));
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(TimersTest, CancelledTasksNeverRunAndAnIdleTimersIsNoSleeper) {
  auto id = record_after(1s, 1);
  EXPECT_TRUE(timers.cancel(id));
  EXPECT_FALSE(timers.cancel(id));
  settle();
  EXPECT_EQ(clock->waiters(), 0u);
  clock->advance(5s);
  settle();
  EXPECT_TRUE(seen().empty());
}

TEST_F(TimersTest, ATaskMaySetTheNextOne) {
  timers.after(1s, [this](std::stop_token) { record_after(1s, 2); });
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(1s);
  settle();
  ASSERT_TRUE(clock->wait_for_waiters(1));
  clock->advance(1s);
  settle();
  EXPECT_EQ(seen(), std::vector<int>{2});
}

// Through the TimedExecutor face, a post is a task due now: it runs on the timers' thread behind
// the timers already due, and both posts and timed tasks are refused once the timers are joined.
TEST_F(TimersTest, AsATimedExecutorPostsShareTheDeadlineOrderOnTheTimersThread) {
  TimedExecutor& executor = timers;
  record_after(1s, 1);
  ASSERT_TRUE(executor.post_at(clock->now() + 2s, [this](std::stop_token) {
    std::lock_guard g(mutex);
    ran.push_back(2);
  }));
  EXPECT_FALSE(executor.runs_tasks_on_current_thread());
  clock->advance(2s);
  bool on_timers_thread = false;
  ASSERT_TRUE(executor.post([&](std::stop_token) {
    on_timers_thread = executor.runs_tasks_on_current_thread();
    std::lock_guard g(mutex);
    ran.push_back(3);
  }));
  settle();
  EXPECT_EQ(seen(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(on_timers_thread);
  timers.join();
  auto capture = std::make_shared<int>(0);
  EXPECT_FALSE(executor.post([capture](std::stop_token) {}));
  EXPECT_FALSE(executor.post_at(clock->now(), [capture](std::stop_token) {}));
  EXPECT_EQ(capture.use_count(), 1);
}

TEST_F(TimersTest, AThrowingTaskIsLoggedAndLaterTasksStillRun) {
  std::vector<std::string> lines;
  log::ScopedSink sink([&](log::Level, std::string_view line) { lines.emplace_back(line); });
  timers.after(0s, [](std::stop_token) { throw std::runtime_error("walk failed"); });
  record_after(0s, 7);
  settle();
  EXPECT_EQ(seen(), std::vector<int>{7});
  EXPECT_EQ(lines, std::vector<std::string>{"timers: exception escaped: walk failed"});
}

TEST(Timers, DestructorStopsARunningTaskAndDropsPendingOnes) {
  auto clock = std::make_shared<FakeClock>();
  auto pending_capture = std::make_shared<int>(0);
  bool saw_stop = false;
  {
    Timers timers(clock, "timers");
    std::latch started(1);
    timers.after(0s, [&](std::stop_token stop) {
      started.count_down();
      saw_stop = !clock->sleep_for(1h, stop);
    });
    timers.after(1h, [pending_capture](std::stop_token) {});
    started.wait();
  }
  EXPECT_TRUE(saw_stop);
  EXPECT_EQ(pending_capture.use_count(), 1);
}

// A shutdown joins the timers while others still hold them: what is running sees its stop, what is
// pending and whatever is set afterwards is dropped with its captures and never runs.
TEST(Timers, JoinStopsTheTimersWhileOthersStillHoldThem) {
  auto clock = std::make_shared<FakeClock>();
  auto timers = std::make_shared<Timers>(clock, "timers");
  auto other_holder = timers;
  auto pending_capture = std::make_shared<int>(0);
  bool saw_stop = false;
  std::latch started(1);
  timers->after(0s, [&](std::stop_token stop) {
    started.count_down();
    saw_stop = !clock->sleep_for(1h, stop);
  });
  timers->after(1h, [pending_capture](std::stop_token) {});
  started.wait();
  timers->join();
  EXPECT_TRUE(saw_stop);
  EXPECT_EQ(pending_capture.use_count(), 1);
  EXPECT_EQ(other_holder->after(0s, [pending_capture](std::stop_token) {}), 0u);
  EXPECT_EQ(pending_capture.use_count(), 1);
  EXPECT_EQ(other_holder->pending(), 0u);
  timers->join();
}

}  // namespace
}  // namespace base::runtime

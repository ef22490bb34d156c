/*
 * Exercises with_deadline, which hands back either the body's value or an Unfinished reason. The
 * parameterised cases share one helper that picks the fresh-thread or the pool overload, so both
 * runners must behave alike. Time comes from a fake clock that the tests advance by hand, and
 * latches and stop tokens order the threads instead of sleeps. The cases after the suite's
 * instantiation need a pool of their own: a busy one, a stopped one and one whose task waits on
 * itself.
 */
#include "base/runtime/with_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock_fake.h"
#include "base/log/log.h"
#include "base/runtime/thread_pool.h"

namespace base::runtime {
namespace {

using namespace std::chrono_literals;

// Blocks until `stop` is requested, for real: a body that only ends when told to.
void wait_for_stop(std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is constantly false, so notifications and spurious wakeups cannot end the wait;
  // only the stop request does.
  cv.wait(lock, stop, [] { return false; });
}

// Each case runs both on a fresh thread and on a pool.
class WithDeadline : public ::testing::TestWithParam<bool> {
 protected:
  template <class F>
  auto run(const Deadline& deadline, F&& body) {
    // Both arms of the conditional must have one type, so the two overloads have to return the
    // same result type for a given body.
    return GetParam() ? with_deadline(pool_, "bounded", deadline, std::forward<F>(body))
                      : with_deadline("bounded", deadline, std::forward<F>(body));
  }

  FakeClock clock_;
  ThreadPool pool_{2, "bounded pool"};
};

TEST_P(WithDeadline, ReturnsTheBodysValue) {
  auto r = run({clock_, clock_.now() + 1s}, [](std::stop_token) { return std::string("done"); });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "done");
  auto v = run({clock_, clock_.now() + 1s}, [](std::stop_token) {});
  EXPECT_TRUE(v.has_value());
}

// The deadline passes while the body runs: the body is told to stop and has returned before the
// call does, so it may use the caller's locals.
TEST_P(WithDeadline, ATimeOutStopsTheBodyAndWaitsForIt) {
  bool returned = false;
  auto r = run({clock_, clock_.now() + 1s}, [&](std::stop_token stop) {
    // The body moves the clock itself, 2s against a deadline of 1s, so the time-out is certain to
    // fall while the body is running.
    clock_.advance(2s);
    wait_for_stop(stop);
    returned = true;
    return 1;
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Unfinished::timed_out);
  EXPECT_TRUE(returned);
}

TEST_P(WithDeadline, TheCallersStopEndsTheWait) {
  std::stop_source caller;
  bool returned = false;
  // Nothing advances the clock here, so the hour never passes and the caller's stop is the one
  // thing that can end the wait.
  auto r = run({clock_, clock_.now() + 1h, caller.get_token()}, [&](std::stop_token stop) {
    caller.request_stop();
    wait_for_stop(stop);
    returned = true;
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Unfinished::stopped);
  EXPECT_TRUE(returned);
}

TEST_P(WithDeadline, AThrowingBodyIsReportedAndLogged) {
  std::vector<std::string> lines;
  log::ScopedSink sink([&](log::Level, std::string_view line) { lines.emplace_back(line); });
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void.
  auto r = run({clock_, clock_.now() + 1h}, [](std::stop_token) -> int { throw std::runtime_error("client broke"); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Unfinished::threw);
  // Comparing the whole vector also checks that exactly one line was logged, prefixed with the
  // name that run passes.
  EXPECT_EQ(lines, std::vector<std::string>{"bounded: exception escaped: client broke"});
}

// At the deadline the caller may grant more time, as often as it likes.
TEST_P(WithDeadline, AnExtendedDeadlineKeepsWaiting) {
  std::latch extended(1);
  int asked = 0;
  Deadline deadline{clock_, clock_.now(), {}, [&]() -> std::optional<Clock::Instant> {
                      // Counted down on the first call only: taking a latch below zero is
                      // undefined behaviour.
                      if (++asked == 1) extended.count_down();
                      return clock_.now() + 1h;
                    }};
  auto r = run(deadline, [&](std::stop_token) {
    // The body cannot finish before the extension has been asked for, so the 7 proves that the
    // wait went on past the first deadline.
    extended.wait();
    return 7;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 7);
  // A second request would need the granted hour to pass, and the clock stands still.
  EXPECT_EQ(asked, 1);
}

INSTANTIATE_TEST_SUITE_P(Runners, WithDeadline, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
  return p.param ? "OnAPool" : "OnAFreshThread";
});

// A body still queued behind busy pool threads when the deadline passes never starts.
TEST(WithDeadlineOnAPool, ABodyStillQueuedAtTheDeadlineNeverRuns) {
  FakeClock clock;
  ThreadPool pool(1, "busy");
  std::latch busy(1), release(1);
  pool.post([&](std::stop_token) {
    busy.count_down();
    release.wait();
  });
  // The pool's single thread is now held inside the first task, so the next body can only queue.
  busy.wait();
  std::atomic<bool> ran{false};
  auto r = with_deadline(pool, "queued", {clock, clock.now()}, [&](std::stop_token) { ran = true; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Unfinished::timed_out);
  release.count_down();
  // This marker is queued after the refused body. With one thread taking tasks in posting order,
  // the body's turn has passed once the marker has run, and `ran` is final.
  std::latch drained(1);
  pool.post([&](std::stop_token) { drained.count_down(); });
  drained.wait();
  EXPECT_FALSE(ran);
}

TEST(WithDeadlineOnAPool, AStoppedPoolRunsNothing) {
  FakeClock clock;
  ThreadPool pool(1, "stopped");
  pool.request_stop();
  // The deadline is an hour off on a clock nobody advances, which separates not_run from a
  // time-out.
  auto r = with_deadline(pool, "refused", {clock, clock.now() + 1h}, [](std::stop_token) { return 1; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Unfinished::not_run);
}

using WithDeadlineDeathTest = ::testing::Test;

TEST_F(WithDeadlineDeathTest, ATaskWaitingOnItsOwnPoolIsRefused) {
  // The threadsafe style runs the test binary afresh for the child process instead of carrying on
  // from a bare fork, which matters with threads about.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pool is built inside the statement so that its thread lives in the dying process. The
  // `never` latch keeps that process's main thread waiting until the task aborts it.
  EXPECT_DEATH(
      {
        FakeClock clock;
        ThreadPool pool(1, "self");
        std::latch never(1);
        pool.post([&](std::stop_token) {
          (void)with_deadline(pool, "self", {clock, clock.now() + 1h}, [](std::stop_token) {});
        });
        never.wait();
      },
      "a task must not wait on its own executor");
}

}  // namespace
}  // namespace base::runtime

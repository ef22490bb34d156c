#include "base/runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log/log.h"

namespace base::runtime {
namespace {

TEST(ThreadPool, RunsTasksSideBySideOnItsThreads) {
  ThreadPool pool(3, "pool");
  std::latch all_running(3);
  std::latch done(3);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(pool.post([&](std::stop_token) {
      all_running.arrive_and_wait();  // only returns once three tasks run at once
      done.count_down();
    }));
  done.wait();
}

// The destructor stops the running task through its token, drops the queued one unrun and joins.
TEST(ThreadPool, DestructorStopsRunningTasksDropsQueuedOnesAndJoins) {
  auto queued_capture = std::make_shared<int>(0);
  bool queued_ran = false;
  bool running_saw_stop = false;
  {
    ThreadPool pool(1, "pool");
    std::latch started(1);
    pool.post([&](std::stop_token stop) {
      started.count_down();
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      running_saw_stop = stop.stop_requested();
    });
    pool.post([&, queued_capture](std::stop_token) { queued_ran = true; });
    started.wait();
  }
  EXPECT_TRUE(running_saw_stop);
  EXPECT_FALSE(queued_ran);
  EXPECT_EQ(queued_capture.use_count(), 1);  // the dropped task's captures are gone
}

// An owner ends the pool at its place in the shutdown order while others still hold it: the
// threads are gone when join() returns, the queued task's captures with them, and the pool refuses
// work from then on. A second join, and the destructor after it, change nothing.
TEST(ThreadPool, JoinEndsThePoolWhileOthersStillHoldIt) {
  auto pool = std::make_shared<ThreadPool>(2, "pool");
  auto other_holder = pool;
  auto queued_capture = std::make_shared<int>(0);
  std::atomic<int> stopped{0};
  std::latch started(2);
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(pool->post([&](std::stop_token stop) {
      started.count_down();
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      stopped += stop.stop_requested() ? 1 : 0;
    }));
  ASSERT_TRUE(pool->post([queued_capture](std::stop_token) {}));
  started.wait();
  pool->join();
  EXPECT_EQ(stopped.load(), 2);
  EXPECT_EQ(queued_capture.use_count(), 1);
  EXPECT_FALSE(other_holder->post([](std::stop_token) {}));
  pool->join();
  pool.reset();
  other_holder.reset();
}

TEST(ThreadPool, PostAfterStopIsRefused) {
  ThreadPool pool(1, "pool");
  pool.request_stop();
  EXPECT_FALSE(pool.post([](std::stop_token) {}));
}

TEST(ThreadPool, AThrowingTaskIsLoggedAndTheThreadGoesOn) {
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  log::ScopedSink sink([&](log::Level, std::string_view line) {
    std::lock_guard g(lines_mutex);
    lines.emplace_back(line);
  });
  std::latch after(1);
  {
    ThreadPool pool(1, "attempts");
    pool.post([](std::stop_token) { throw std::runtime_error("provider blew up"); });
    pool.post([&](std::stop_token) { after.count_down(); });
    after.wait();
  }
  EXPECT_EQ(lines, std::vector<std::string>{"attempts: exception escaped: provider blew up"});
}

}  // namespace
}  // namespace base::runtime

// The main-thread handle over the in-memory shell, whose queue the test runs itself: the test's
// thread plays the main thread, a std::jthread plays a pool thread.
#include "platform/shell/main_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "base/clock_fake.h"
#include "platform/shell/window_shell_fake.h"

namespace platform::shell {
namespace {

using namespace std::chrono_literals;

class MainThreadTest : public testing::Test {
 protected:
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  std::unique_ptr<FakeWindowShell> shell_ = std::make_unique<FakeWindowShell>(Callbacks{}, "fake://", clock_);
  MainThread main_ = shell_->main_thread();
};

TEST_F(MainThreadTest, PostsRunOnTheMainThreadInOrder) {
  std::vector<int> ran;
  bool current = false;
  ASSERT_TRUE(main_.post([&] { ran.push_back(1); }));
  std::jthread pool([&] { ASSERT_TRUE(main_.post([&] { ran.push_back(2), current = main_.is_current(); })); });
  pool.join();
  EXPECT_TRUE(ran.empty());  // nothing runs before the loop gets to it
  EXPECT_EQ(shell_->run_posted(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(current);
  bool elsewhere = true;
  std::jthread([&] { elsewhere = main_.is_current(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST_F(MainThreadTest, AThrowingTaskStaysOnTheMainThread) {
  int ran = 0;
  ASSERT_TRUE(main_.post([] { throw std::runtime_error("task failed"); }));
  ASSERT_TRUE(main_.post([&] { ++ran; }));
  EXPECT_EQ(shell_->run_posted(), 2u);
  EXPECT_EQ(ran, 1);
}

TEST_F(MainThreadTest, ClosingRefusesPostsAndDropsWhatWasQueued) {
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  ASSERT_TRUE(main_.post([captured = std::move(captured)] { ++*captured; }));
  shell_.reset();  // the shell closes its handle as it goes
  EXPECT_TRUE(main_.closed());
  EXPECT_TRUE(watch.expired());  // dropped unrun with the queue
  EXPECT_FALSE(main_.post([] { ADD_FAILURE() << "ran after close"; }));
  EXPECT_EQ(main_.post_and_wait([] { ADD_FAILURE() << "ran after close"; }, clock_->now() + 1s),
            std::unexpected(PostRefused::closed));
}

TEST_F(MainThreadTest, QueuedTaskDoesNotRunAfterClose) {
  int ran = 0;
  ASSERT_TRUE(main_.post([&] { ++ran; }));
  main_.close();
  EXPECT_EQ(shell_->run_posted(), 1u);  // its turn came, and it did nothing
  EXPECT_EQ(ran, 0);
}

TEST_F(MainThreadTest, PostAndWaitOnTheMainThreadRunsAtOnce) {
  int ran = 0;
  EXPECT_TRUE(main_.post_and_wait([&] { ++ran; }, clock_->now()).has_value());
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(shell_->run_posted(), 0u);
}

TEST_F(MainThreadTest, PostAndWaitReturnsOnceTheTaskRan) {
  int seen = 0;  // on the waiter's stack: the task may use it because the waiter stays until it ran
  std::future<std::expected<void, PostRefused>> waited = std::async(std::launch::async, [&] {
    return main_.post_and_wait([&] { seen = main_.is_current() ? 1 : -1; }, clock_->now() + 5s);
  });
  ASSERT_TRUE(clock_->wait_for_waiters(1));
  EXPECT_EQ(shell_->run_posted(), 1u);
  EXPECT_TRUE(waited.get().has_value());
  EXPECT_EQ(seen, 1);
}

TEST_F(MainThreadTest, PostAndWaitPastItsDeadlineWithdrawsTheTask) {
  std::future<std::expected<void, PostRefused>> waited = std::async(std::launch::async, [&] {
    return main_.post_and_wait([] { ADD_FAILURE() << "a withdrawn task ran"; }, clock_->now() + 2s);
  });
  ASSERT_TRUE(clock_->wait_for_waiters(1));
  clock_->advance(2s);
  EXPECT_EQ(waited.get(), std::unexpected(PostRefused::timed_out));
  EXPECT_EQ(shell_->run_posted(), 1u);  // its turn came after the waiter left: it does nothing
}

TEST_F(MainThreadTest, PostAndWaitLearnsOfACloseWhileWaiting) {
  std::future<std::expected<void, PostRefused>> waited = std::async(std::launch::async, [&] {
    return main_.post_and_wait([] { ADD_FAILURE() << "ran after close"; }, clock_->now() + 60s);
  });
  ASSERT_TRUE(clock_->wait_for_waiters(1));
  shell_.reset();
  EXPECT_EQ(waited.get(), std::unexpected(PostRefused::closed));
}

TEST_F(MainThreadTest, PostAndWaitEndsAtTheCallersStopWithoutSittingOutItsDeadline) {
  std::stop_source stop;
  std::future<std::expected<void, PostRefused>> waited = std::async(std::launch::async, [&] {
    return main_.post_and_wait([] { ADD_FAILURE() << "a withdrawn task ran"; },
                               base::runtime::Deadline{*clock_, clock_->now() + 60s, stop.get_token()});
  });
  ASSERT_TRUE(clock_->wait_for_waiters(1));
  stop.request_stop();
  EXPECT_EQ(waited.get(), std::unexpected(PostRefused::stopped));  // the fake clock never moved
  EXPECT_EQ(shell_->run_posted(), 1u);
}

}  // namespace
}  // namespace platform::shell

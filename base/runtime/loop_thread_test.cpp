#include "base/runtime/loop_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>

namespace base::runtime {
namespace {

TEST(LoopThread, DestroyedElsewhereStopsAndJoins) {
  std::atomic<bool> returned{false};
  {
    LoopThread loop([&](std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
      returned = true;
    });
  }
  // Joined: the body had returned before the destructor did.
  EXPECT_TRUE(returned);
}

// The loop holds the last reference to its own owner and drops it: the owner, and the loop thread
// with it, is destroyed on the loop's thread. That must neither join the thread with itself nor
// leave it unjoined.
TEST(LoopThread, OwnerEndingOnTheLoopsOwnThreadIsJoinedByTheJoiner) {
  std::latch owner_gone(1);
  // Members end in reverse order: the loop thread is handed over before the latch is counted.
  struct Owner {
    explicit Owner(std::latch& latch) : gone{latch} {}
    struct CountsDown {
      std::latch& latch;
      ~CountsDown() { latch.count_down(); }
    } gone;
    std::optional<LoopThread> loop;
  };
  auto owner = std::make_shared<Owner>(owner_gone);
  std::weak_ptr<Owner> watched = owner;
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> capture_watch = captured;
  std::latch started(1);
  std::atomic<bool> after_owner{false};
  {
    std::latch go(1);
    owner->loop.emplace([&, hold = owner, keep = std::move(captured)](std::stop_token stop) mutable {
      started.count_down();
      go.wait();
      hold.reset();  // the last reference: the owner and its LoopThread end here
      after_owner = stop.stop_requested();
    });
    started.wait();
    owner.reset();
    go.count_down();
    owner_gone.wait();
    LoopThread::join_handed_over();
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(after_owner);  // the owner's end asked the loop to stop
  EXPECT_TRUE(capture_watch.expired());  // the body's captures are gone: its thread ended
}

}  // namespace
}  // namespace base::runtime

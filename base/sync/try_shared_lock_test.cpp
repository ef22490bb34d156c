#include "base/sync/try_shared_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace base::sync {
namespace {

TEST(TrySharedLock, SharedHoldersExcludeTheExclusiveOneAndBack) {
  TrySharedLock lock;
  {
    std::shared_lock a(lock, std::try_to_lock), b(lock, std::try_to_lock);
    ASSERT_TRUE(a.owns_lock() && b.owns_lock());
    EXPECT_FALSE(std::unique_lock(lock, std::try_to_lock).owns_lock());
    a.unlock();
    EXPECT_FALSE(std::unique_lock(lock, std::try_to_lock).owns_lock());  // b still holds it
  }
  std::unique_lock exclusive(lock, std::try_to_lock);
  ASSERT_TRUE(exclusive.owns_lock());
  EXPECT_FALSE(std::shared_lock(lock, std::try_to_lock).owns_lock());
  EXPECT_FALSE(std::unique_lock(lock, std::try_to_lock).owns_lock());

  // Released by another thread, as a background task that inherited the guard does.
  std::thread([guard = std::move(exclusive)]() mutable { guard.unlock(); }).join();
  EXPECT_TRUE(std::unique_lock(lock, std::try_to_lock).owns_lock());
}

}  // namespace
}  // namespace base::sync

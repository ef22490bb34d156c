/*
 * Checks the permit count at its limits (zero, two and the largest 64-bit value), the return of
 * permits through Permit's destructor and move assignment, and that competing threads never hold
 * more permits than exist.
 */
#include "base/sync/semaphore.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace base::sync {
namespace {

TEST(Semaphore, TriesSucceedUpToThePermitsAndReleaseGivesOneBack) {
  Semaphore s(2);
  EXPECT_TRUE(s.try_acquire());
  EXPECT_TRUE(s.try_acquire());
  EXPECT_FALSE(s.try_acquire());
  s.release();
  EXPECT_EQ(s.available(), 1u);
  EXPECT_TRUE(s.try_acquire());
  Semaphore none(0);
  EXPECT_FALSE(none.try_acquire());
  Semaphore huge(std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(huge.try_acquire());
  EXPECT_EQ(huge.available(), std::numeric_limits<std::uint64_t>::max() - 1);
}

TEST(Permit, IsGivenBackWhenDroppedOrReplaced) {
  auto s = std::make_shared<Semaphore>(1);
  {
    auto held = Permit::try_take(s);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(Permit::try_take(s).has_value());
    Permit moved = std::move(*held);
    // The moved-from Permit in `held` is empty, so only `moved` returns the permit at the end of
    // the block and the count rises to 1, not 2.
    EXPECT_EQ(s->available(), 0u);
  }
  EXPECT_EQ(s->available(), 1u);
  auto other = std::make_shared<Semaphore>(1);
  auto a = Permit::try_take(s);
  auto b = Permit::try_take(other);
  *a = std::move(*b);  // `s`'s permit is released, `other`'s now held by `a`
  EXPECT_EQ(s->available(), 1u);
  EXPECT_EQ(other->available(), 0u);
}

TEST(Semaphore, ConcurrentTriesNeverOverTake) {
  auto s = std::make_shared<Semaphore>(3);
  std::atomic<int> held{0};
  std::atomic<bool> over{false};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 5'000; ++i) {
          auto p = Permit::try_take(s);
          if (!p) continue;
          // fetch_add returns the earlier value, so the 1 counts this thread too. `held` drops
          // before `p` is destroyed and returns its permit, so it cannot exceed 3 unless the
          // semaphore hands out too many.
          if (held.fetch_add(1) + 1 > 3) over = true;
          held.fetch_sub(1);
        }
      });
  }
  EXPECT_FALSE(over.load());
  EXPECT_EQ(s->available(), 3u);
}

}  // namespace
}  // namespace base::sync

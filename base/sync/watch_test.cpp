#include "base/sync/watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/clock_fake.h"
#include "base/sync/select.h"

// Every allocation of this test binary is counted, so a test can say that a stretch allocates nothing.
namespace {
std::atomic<std::size_t> allocations{0};
}
// GCC's sanitizer builds inline the test factory's new into this delete and then take malloc's
// pointer for one from a mismatched operator new: the pair below is matched by construction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace base::sync {
namespace {

using namespace std::chrono_literals;

TEST(Watch, ReadGivesTheLatestValueAndCountsChanges) {
  Watch<std::string> watch("idle");
  EXPECT_EQ(watch.read().value, "idle");
  EXPECT_EQ(watch.read().version, 0u);
  watch.set("busy");
  watch.set("done");
  auto seen = watch.read();
  EXPECT_EQ(seen.value, "done");  // the intermediate value is skipped
  EXPECT_EQ(seen.version, 2u);
  EXPECT_EQ(watch.changed_after(1, {})->value, "done");  // already newer: no wait
}

TEST(Watch, WaiterWakesOnANewerVersionOrGivesUp) {
  FakeClock clock;
  Watch<int> watch(0);
  std::jthread waiter([&](std::stop_token st) {
    auto next = watch.changed_after(0, clock, clock.now() + 1h, st);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->value, 4);
    EXPECT_EQ(next->version, 1u);
  });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  watch.set(4);
  waiter.join();
  std::jthread timed([&](std::stop_token st) {
    EXPECT_FALSE(watch.changed_after(1, clock, clock.now() + 1s, st).has_value());
  });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(1s);
  timed.join();
  std::jthread stopped([&](std::stop_token st) { EXPECT_FALSE(watch.changed_after(1, st).has_value()); });
  stopped.request_stop();
}

TEST(Watch, ConcurrentUpdatesCountEveryChange) {
  Watch<std::uint64_t> watch(0);
  {
    std::vector<std::jthread> raisers;
    for (int t = 0; t < 4; ++t)
      raisers.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) watch.update([](std::uint64_t& v) { ++v; });
      });
  }
  EXPECT_EQ(watch.read().value, 4000u);
  EXPECT_EQ(watch.read().version, 4000u);
}

TEST(Watch, UpdatingAWatchedValueAllocatesNothingAfterTheFirstTime) {
  Watch<std::uint64_t> watch(0);
  Select select;
  std::uint64_t seen = 0;
  select.add(watch, [&] { return watch.read().version > seen; });
  watch.update([](std::uint64_t& v) { ++v; });
  const auto before = allocations.load();
  for (int i = 0; i < 100; ++i) watch.update([](std::uint64_t& v) { ++v; });
  const auto after = allocations.load();
  EXPECT_EQ(after, before);
  EXPECT_EQ(watch.read().value, 101u);
}

}  // namespace
}  // namespace base::sync

#include "base/sync/watch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/clock_fake.h"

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

}  // namespace
}  // namespace base::sync

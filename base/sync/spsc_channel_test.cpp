/*
 * Checks that the channel keeps order, refuses a send when full, and loses no value when its
 * consumer sleeps on the shared Notify between reads.
 */
#include "base/sync/spsc_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace base::sync {
namespace {

TEST(SpscChannel, HoldsItsCapacityInOrderAndRefusesMore) {
  SpscChannel<int> channel(3);
  for (int i = 0; i < 3; ++i) {
    int v = i;
    ASSERT_TRUE(channel.try_send(std::move(v)));
  }
  int extra = 99;
  EXPECT_FALSE(channel.try_send(std::move(extra)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(channel.try_recv(), i);
  EXPECT_FALSE(channel.try_recv().has_value());
  // The refused send never moved from `extra`, so it still holds 99.
  EXPECT_TRUE(channel.try_send(std::move(extra)));  // room again after the reads
  EXPECT_EQ(channel.try_recv(), 99);
}

// The consumer sleeps on the channel's Notify between values and loses none of them.
TEST(SpscChannel, EverySendWakesASleepingConsumer) {
  auto arrivals = std::make_shared<Notify>();
  SpscChannel<int> channel(8, arrivals);
  constexpr int kValues = 20'000;
  std::jthread consumer([&](std::stop_token st) {
    int expected = 0;
    while (expected < kValues) {
      if (auto v = channel.try_recv()) {
        ASSERT_EQ(*v, expected);
        ++expected;
        continue;
      }
      // A send publishes its value before it notifies, so one that lands after the empty read
      // leaves the flag set and this wait returns at once. A leftover flag costs only one more
      // empty read.
      ASSERT_TRUE(arrivals->wait(st));
    }
  });
  for (int i = 0; i < kValues;) {
    int v = i;
    // A full channel leaves `i` unchanged, so the same value is tried again.
    if (channel.try_send(std::move(v))) ++i;
  }
  consumer.join();
}

}  // namespace
}  // namespace base::sync

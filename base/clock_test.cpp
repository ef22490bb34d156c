#include "base/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock_fake.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
  FakeClock clock;
  std::atomic<bool> woke{false};
  std::jthread sleeper([&](std::stop_token st) {
    EXPECT_TRUE(clock.sleep_for(2s, st));
    woke = true;
  });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(1999ms);
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(clock.waiters(), 1u);
  clock.advance(1ms);
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST(FakeClock, StopEndsASleepEarly) {
  FakeClock clock;
  std::jthread sleeper([&](std::stop_token st) { EXPECT_FALSE(clock.sleep_for(1h, st)); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  sleeper.request_stop();
  sleeper.join();
}

// Sleepers whose mutex and condition variable live on their stack leave while another thread keeps
// advancing the clock; nothing may touch those primitives after the sleeper has returned. Every
// sleep ends by reaching its deadline, and a sleeper that has returned is no longer registered (a
// stale entry is what advance() would later touch).
TEST(FakeClock, AdvancingWhileSleepersComeAndGoIsSafe) {
  FakeClock clock;
  std::atomic<bool> done{false};
  std::jthread ticker([&] {
    while (!done) clock.advance(1ms);
  });
  std::atomic<int> reached{0};
  std::vector<std::jthread> sleepers;
  for (int t = 0; t < 4; ++t)
    sleepers.emplace_back([&](std::stop_token st) {
      for (int i = 0; i < 2000; ++i) reached += clock.sleep_for(1ms, st) ? 1 : 0;
    });
  for (auto& s : sleepers) s.join();
  EXPECT_EQ(clock.waiters(), 0u);
  done = true;
  EXPECT_EQ(reached.load(), 4 * 2000);
}

TEST(Clock, UnixMillisecondsFollowTheWallClock) {
  FakeClock clock(Clock::SystemTime{std::chrono::milliseconds(5000)});
  EXPECT_EQ(clock.unix_ms(), 5000u);
  clock.advance(250ms);
  EXPECT_EQ(clock.unix_ms(), 5250u);
  FakeClock before_epoch(Clock::SystemTime{std::chrono::milliseconds(-10)});
  EXPECT_EQ(before_epoch.unix_ms(), 0u);
  EXPECT_GT(system_clock()->unix_ms(), 1'600'000'000'000u);
}

}  // namespace
}  // namespace base

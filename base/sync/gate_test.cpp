#include "base/sync/gate.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock_fake.h"

namespace base::sync {
namespace {

using namespace std::chrono_literals;

TEST(Gate, OneHolderAtATimeAndTheHoldGivesThePermitBack) {
  Gate gate;
  auto held = gate.try_enter();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(gate.try_enter().has_value());
  auto moved = std::move(*held);
  held.reset();  // a moved-from hold gives nothing back
  EXPECT_FALSE(gate.try_enter().has_value());
  { auto gone = std::move(moved); }
  EXPECT_TRUE(gate.try_enter().has_value());
}

TEST(Gate, EnterWaitsForTheHolderToLeave) {
  FakeClock clock;
  Gate gate;
  auto held = gate.try_enter();
  std::atomic<bool> entered{false};
  std::jthread waiter([&](std::stop_token st) {
    auto h = gate.enter_until(clock, clock.now() + 1h, st);
    EXPECT_TRUE(h.has_value());
    entered = true;
  });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  EXPECT_FALSE(entered.load());
  held.reset();
  waiter.join();
  EXPECT_TRUE(entered.load());
  std::jthread plain([&](std::stop_token st) { EXPECT_TRUE(gate.enter(st).has_value()); });
  plain.join();
}

TEST(Gate, DeadlineAndStopGiveUpWhileHeld) {
  FakeClock clock;
  Gate gate;
  auto held = gate.try_enter();
  std::jthread timed([&](std::stop_token st) { EXPECT_FALSE(gate.enter_until(clock, clock.now() + 5s, st)); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(5s);
  timed.join();
  std::jthread stopped([&](std::stop_token st) { EXPECT_FALSE(gate.enter(st).has_value()); });
  stopped.request_stop();
  stopped.join();
  held.reset();
  EXPECT_TRUE(gate.try_enter().has_value());
}

}  // namespace
}  // namespace base::sync

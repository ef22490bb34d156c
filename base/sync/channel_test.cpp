/*
 * Checks the channel's refusals, its draining after a close and its blocking waits. Move-only
 * values show who owns a refused value, and a fake clock drives the deadline waits. Helper threads
 * stand in for the other side of the channel.
 */
#include "base/sync/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/clock_fake.h"

namespace base::sync {
namespace {

using namespace std::chrono_literals;

TEST(Channel, TrySendRefusesWhenFullAndLeavesTheValue) {
  Channel<std::unique_ptr<int>> channel(2);
  auto one = std::make_unique<int>(1);
  auto two = std::make_unique<int>(2);
  auto three = std::make_unique<int>(3);
  EXPECT_TRUE(channel.try_send(std::move(one)));
  EXPECT_TRUE(channel.try_send(std::move(two)));
  // std::move is only a cast; a refusal returns before anything is moved out of `three`.
  EXPECT_FALSE(channel.try_send(std::move(three)));
  ASSERT_NE(three, nullptr);  // still the caller's
  EXPECT_EQ(channel.size(), 2u);
  EXPECT_EQ(**channel.try_recv(), 1);  // first in, first out
  EXPECT_TRUE(channel.try_send(std::move(three)));
  EXPECT_EQ(**channel.try_recv(), 2);
  EXPECT_EQ(**channel.try_recv(), 3);
  EXPECT_FALSE(channel.try_recv().has_value());
}

TEST(Channel, ClosedChannelRefusesSendsButDrainsWhatIsQueued) {
  Channel<int> channel(4);
  int a = 1, b = 2;
  ASSERT_TRUE(channel.try_send(std::move(a)));
  channel.close();
  EXPECT_TRUE(channel.closed());
  EXPECT_FALSE(channel.try_send(std::move(b)));
  // A closed channel satisfies send's wait at once, so this returns false without blocking even
  // though there is room.
  EXPECT_FALSE(channel.send(std::move(b), {}));
  EXPECT_EQ(channel.recv({}), 1);
  EXPECT_FALSE(channel.recv({}).has_value());  // closed and empty: does not wait
}

TEST(Channel, SendWaitsForRoomAndRecvForAValue) {
  Channel<int> channel(1);
  int first = 1;
  ASSERT_TRUE(channel.try_send(std::move(first)));
  std::jthread sender([&](std::stop_token st) {
    int second = 2;
    // The single slot still holds 1, so this send completes only after the main thread has
    // received it; the third waits for the second in the same way.
    EXPECT_TRUE(channel.send(std::move(second), st));
    int third = 3;
    EXPECT_TRUE(channel.send(std::move(third), st));
  });
  EXPECT_EQ(channel.recv({}), 1);
  EXPECT_EQ(channel.recv({}), 2);
  EXPECT_EQ(channel.recv({}), 3);
  sender.join();
  // The channel is empty and open, so only the stop can end this recv. The result is the same
  // whether the stop comes before or during the wait.
  std::jthread stopped([&](std::stop_token st) { EXPECT_FALSE(channel.recv(st).has_value()); });
  stopped.request_stop();
}

TEST(Channel, RecvUntilEndsAtTheDeadlineOnTheClock) {
  FakeClock clock;
  Channel<int> channel(1);
  std::jthread timed([&](std::stop_token st) {
    EXPECT_FALSE(channel.recv_until(clock, clock.now() + 3s, st).has_value());
  });
  // The thread computes its deadline from now(), so the clock may move only once it is waiting.
  // Advanced too early, it would leave the deadline 3s ahead for good.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(3s);
  timed.join();
  std::jthread woken([&](std::stop_token st) { EXPECT_EQ(channel.recv_until(clock, clock.now() + 3s, st), 9); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  int nine = 9;
  ASSERT_TRUE(channel.try_send(std::move(nine)));
  woken.join();
}

}  // namespace
}  // namespace base::sync

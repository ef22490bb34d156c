/*
 * Checks a receiver's view of the channel: order, lag, independent positions and waiting. The
 * waiting case uses a fake clock and helper threads that act only once the receiver is waiting.
 */
#include "base/sync/broadcast.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock_fake.h"

namespace base::sync {
namespace {

using namespace std::chrono_literals;
using Ints = Broadcast<int>;

TEST(Broadcast, ReceiversGetValuesInOrderAndLearnHowManyTheyMissed) {
  Ints channel(32);
  channel.send(-1);  // before the subscription: never seen
  auto receiver = channel.subscribe();
  channel.send(0);
  auto got = receiver.try_recv();
  ASSERT_TRUE(std::holds_alternative<int>(got));
  EXPECT_EQ(std::get<int>(got), 0);
  EXPECT_TRUE(std::holds_alternative<Ints::Empty>(receiver.try_recv()));
  for (int i = 1; i <= 40; ++i) channel.send(i);
  auto lag = receiver.try_recv();
  ASSERT_TRUE(std::holds_alternative<Ints::Lagged>(lag));
  // The receiver has read up to sequence number 1 and expects 2. After 40 more sends next_seq is
  // 42 and 32 values are kept, so the oldest is 10 and 10 - 2 = 8 were missed.
  EXPECT_EQ(std::get<Ints::Lagged>(lag).missed, 8u);
  // Reading resumes at the oldest kept value.
  std::vector<int> rest;
  for (auto r = receiver.try_recv(); std::holds_alternative<int>(r); r = receiver.try_recv())
    rest.push_back(std::get<int>(r));
  ASSERT_EQ(rest.size(), 32u);
  EXPECT_EQ(rest.front(), 9);
  EXPECT_EQ(rest.back(), 40);
}

TEST(Broadcast, EveryReceiverGetsEachValue) {
  Ints channel(4);
  auto a = channel.subscribe();
  auto b = channel.subscribe();
  channel.send(7);
  // Reading moves only this receiver's position and leaves the value in place for the other.
  EXPECT_EQ(std::get<int>(a.try_recv()), 7);
  EXPECT_EQ(std::get<int>(b.try_recv()), 7);
}

TEST(Broadcast, WaitWakesOnSendAndEndsAtTheDeadline) {
  FakeClock clock;
  Ints channel(4);
  auto receiver = channel.subscribe();
  std::jthread sender([&] {
    clock.wait_for_waiters(1);
    channel.send(5);
  });
  auto got = receiver.recv_until(clock, clock.now() + 1h, {});
  ASSERT_TRUE(std::holds_alternative<int>(got));
  EXPECT_EQ(std::get<int>(got), 5);
  sender.join();
  std::jthread timer([&] {
    // Advancing earlier could shift the time from which the receiver computes its deadline, and
    // the wait would then not end.
    clock.wait_for_waiters(1);
    clock.advance(2s);
  });
  EXPECT_TRUE(std::holds_alternative<Ints::Empty>(receiver.recv_until(clock, clock.now() + 1s, {})));
}

}  // namespace
}  // namespace base::sync

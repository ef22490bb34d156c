/*
 * Checks the gate's exclusivity, its timed and stoppable waits and its queue order. Waits with a
 * deadline are observed through the fake clock's waiter count, and plain ones by polling the gate
 * itself. The threads that must block do so against a permit the test took beforehand.
 */
#include "base/sync/gate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/clock_fake.h"

namespace base::sync {
namespace {

using namespace std::chrono_literals;

TEST(Gate, OneHolderAtATimeAndTheHoldGivesThePermitBack) {
  Gate gate;
  auto held = gate.try_enter();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(gate.try_enter().has_value());
  // The permit travels with the moved Hold, so the gate stays taken until the inner scope below
  // drops the last owner.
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
  // Once the thread waits on the clock it is known to be blocked inside enter_until, so the check
  // that it has not entered means something.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  EXPECT_FALSE(entered.load());
  held.reset();
  waiter.join();
  EXPECT_TRUE(entered.load());
  // The first waiter's hold ended with its lambda, so the permit is free and this enter does not
  // need a stop to return.
  std::jthread plain([&](std::stop_token st) { EXPECT_TRUE(gate.enter(st).has_value()); });
  plain.join();
}

TEST(Gate, DeadlineAndStopGiveUpWhileHeld) {
  FakeClock clock;
  Gate gate;
  auto held = gate.try_enter();
  std::jthread timed([&](std::stop_token st) { EXPECT_FALSE(gate.enter_until(clock, clock.now() + 5s, st)); });
  // The deadline is computed inside the thread, so the clock must not move until it is waiting.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(5s);
  timed.join();
  // The permit is still held, so this thread gives up whether the stop reaches it before or during
  // its wait.
  std::jthread stopped([&](std::stop_token st) { EXPECT_FALSE(gate.enter(st).has_value()); });
  stopped.request_stop();
  stopped.join();
  held.reset();
  // try_enter refuses while any ticket is queued, so success also shows that both waiters removed
  // theirs.
  EXPECT_TRUE(gate.try_enter().has_value());
}

// Blocks (for real, briefly polling) until `n` callers wait; the gate has no other signal to offer.
void wait_for_waiting(const Gate& gate, std::size_t n) {
  while (gate.waiting() < n) std::this_thread::yield();
}

TEST(Gate, WaitersEnterInArrivalOrder) {
  Gate gate;
  auto first = gate.enter({});
  ASSERT_TRUE(first.has_value());

  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 5; ++i) {
    // `i` is captured by value because the loop changes it while the threads run.
    waiters.emplace_back([&, i] {
      auto hold = gate.enter({});
      ASSERT_TRUE(hold.has_value());
      std::lock_guard g(order_mutex);
      order.push_back(i);
    });
    wait_for_waiting(gate, static_cast<std::size_t>(i) + 1);  // each one queued before the next starts
  }
  first.reset();
  // Joins every waiter, after which `order` has no more writers.
  waiters.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Gate, WaiterThatGivesUpLeavesTheQueueAndDoesNotBlockTheNext) {
  Gate gate;
  auto first = gate.enter({});
  ASSERT_TRUE(first.has_value());

  std::stop_source quitter;
  std::optional<Gate::Hold> quitter_hold;
  std::jthread quitting([&] { quitter_hold = gate.enter(quitter.get_token()); });
  wait_for_waiting(gate, 1);
  bool later_entered = false;
  std::jthread later([&] { later_entered = gate.enter({}).has_value(); });
  // Fixes the order of the queue: the quitter first, `later` behind it.
  wait_for_waiting(gate, 2);

  quitter.request_stop();
  quitting.join();
  // Read after the join, so the other thread's write to the optional is finished.
  EXPECT_FALSE(quitter_hold.has_value());
  EXPECT_EQ(gate.waiting(), 1u);

  // With the quitter's ticket gone, `later` is at the front and this release lets it in.
  first.reset();
  later.join();
  EXPECT_TRUE(later_entered);
}

}  // namespace
}  // namespace base::sync

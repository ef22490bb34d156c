/*
 * Checks the gate's arrival order and that a waiter giving up does not hold up those behind it.
 * Both cases take the permit first, queue threads one by one by polling the waiting count, then
 * release it.
 */
#include "base/sync/fair_gate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace base::sync {
namespace {

// Blocks (for real, briefly polling) until `n` callers wait; the gate has no other signal to offer.
void wait_for_waiting(const FairGate& gate, std::size_t n) {
  while (gate.waiting() < n) std::this_thread::yield();
}

TEST(FairGate, WaitersEnterInArrivalOrder) {
  FairGate gate;
  auto first = gate.enter({});
  ASSERT_TRUE(first.has_value());

  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.emplace_back([&, i] {
      auto hold = gate.enter({});
      ASSERT_TRUE(hold.has_value());
      std::lock_guard g(order_mutex);
      order.push_back(i);
    });
    wait_for_waiting(gate, static_cast<std::size_t>(i) + 1);  // each one queued before the next starts
  }
  first.reset();
  // Destroying the jthreads joins them, so `order` is complete and can be read without the mutex.
  waiters.clear();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(FairGate, WaiterThatGivesUpLeavesTheQueueAndDoesNotBlockTheNext) {
  FairGate gate;
  auto first = gate.enter({});
  ASSERT_TRUE(first.has_value());

  std::stop_source quitter;
  std::optional<FairGate::Hold> quitter_hold;
  std::jthread quitting([&] { quitter_hold = gate.enter(quitter.get_token()); });
  wait_for_waiting(gate, 1);
  bool later_entered = false;
  std::jthread later([&] { later_entered = gate.enter({}).has_value(); });
  // The quitter is now at the front with `later` behind it, so its departure has to unblock the
  // queue.
  wait_for_waiting(gate, 2);

  quitter.request_stop();
  quitting.join();
  EXPECT_FALSE(quitter_hold.has_value());
  // Only `later` is left; the holder is not in the queue.
  EXPECT_EQ(gate.waiting(), 1u);

  first.reset();
  later.join();
  EXPECT_TRUE(later_entered);
}

}  // namespace
}  // namespace base::sync

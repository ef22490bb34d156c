/*
 * Checks that a Notify holds at most one pending wake-up, that a wait consumes it, and that a
 * deadline or a stop request ends a wait with false. The deadline tests first ask the fake clock
 * for a waiter, so the notify or the advance meets a thread already in its wait.
 */
#include "base/sync/notify.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock_fake.h"

namespace base::sync {
namespace {

using namespace std::chrono_literals;

TEST(Notify, ANotifyGivenBeforehandEndsOneWaitAtOnce) {
  FakeClock clock;
  Notify notify;
  notify.notify();
  notify.notify();  // not counted twice
  EXPECT_TRUE(notify.wait_until(clock, clock.now() + 1h, {}));
  EXPECT_FALSE(notify.wait_until(clock, clock.now(), {}));  // consumed: only the deadline ends it
}

TEST(Notify, WakesASleeperFromAnotherThread) {
  FakeClock clock;
  Notify notify;
  std::jthread sleeper([&](std::stop_token st) { EXPECT_TRUE(notify.wait_until(clock, clock.now() + 1h, st)); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  notify.notify();
  sleeper.join();
  // Nothing here waits for the thread to fall asleep: the notify may come before or after its wait
  // begins, and the remembered flag makes both orders return true.
  std::jthread no_deadline([&](std::stop_token st) { EXPECT_TRUE(notify.wait(st)); });
  notify.notify();
  no_deadline.join();
}

TEST(Notify, DeadlineAndStopEndTheWaitUnwoken) {
  FakeClock clock;
  Notify notify;
  std::jthread sleeper([&](std::stop_token st) { EXPECT_FALSE(notify.wait_until(clock, clock.now() + 2s, st)); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(2s);
  sleeper.join();
  std::jthread stopped([&](std::stop_token st) { EXPECT_FALSE(notify.wait(st)); });
  stopped.request_stop();
  stopped.join();
}

// A notifier racing a sleeper that is between its check and its wait: every round must wake.
TEST(Notify, NoWakeUpIsLostWhenNotifyRacesTheWait) {
  Notify notify;
  Notify done;
  constexpr int kRounds = 20'000;
  std::jthread sleeper([&](std::stop_token st) {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(notify.wait(st)) << "round " << i;
      done.notify();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    notify.notify();
    // Waiting for the answer keeps the two threads in step. Without it several notifies could
    // merge into one, and the sleeper would get fewer than 20,000 wake-ups.
    ASSERT_TRUE(done.wait({}));
  }
}

}  // namespace
}  // namespace base::sync

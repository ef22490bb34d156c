/*
 * Drives a Select over a broadcast receiver, a watch and a notify, and checks which index each
 * wait returns. A Select consumes nothing, so a test must itself take the event, raise `seen` or
 * take the notification before that source stops being ready. The tests with a sleeping thread
 * wait until the fake clock reports a waiter, then fire a source, advance time or request a stop.
 */
#include "base/sync/select.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/clock_fake.h"
#include "base/sync/broadcast.h"
#include "base/sync/notify.h"
#include "base/sync/watch.h"

namespace base::sync {
namespace {

using namespace std::chrono_literals;

// A select over one of each source, as the sync loop holds them.
struct Sources {
  Broadcast<int> events{4};
  Broadcast<int>::Receiver receiver = events.subscribe();
  Watch<int> watch{0};
  std::uint64_t seen = 0;
  Notify wake;
  Select select;
  // Members are initialised in declaration order, so the sources and `select` must stand above
  // these three. The indexes come out as 0, 1 and 2. The tests capture `this`, which ties them to
  // this object's address.
  std::size_t on_event = select.add(receiver, [this] { return receiver.ready(); });
  std::size_t on_watch = select.add(watch, [this] { return watch.read().version > seen; });
  std::size_t on_wake = select.add(wake, [this] { return wake.ready(); });
};

TEST(Select, EachSourceWakesASleeperFromAnotherThreadAndNamesItself) {
  FakeClock clock;
  Sources s;
  const std::vector<std::pair<std::size_t, std::function<void()>>> cases = {
      {s.on_event, [&] { s.events.send(7); }},
      {s.on_watch, [&] { s.watch.set(3); }},
      {s.on_wake, [&] { s.wake.notify(); }},
  };
  for (const auto& [index, fire] : cases) {
    std::optional<std::size_t> woke;
    std::jthread sleeper([&](std::stop_token st) { woke = s.select.wait(clock, clock.now() + 1h, st); });
    ASSERT_TRUE(clock.wait_for_waiters(1));
    fire();
    sleeper.join();
    EXPECT_EQ(woke, index);
    // Consume what fired, so the next case starts with nothing ready.
    (void)s.receiver.try_recv();
    // A watch has nothing to take: it stays ready until `seen` catches up with its version.
    s.seen = s.watch.read().version;
    (void)s.wake.try_take();
  }
}

TEST(Select, ASourceRingsEveryTimeNotOnlyTheFirst) {
  FakeClock clock;
  Sources s;
  for (int round = 0; round < 3; ++round) {
    std::optional<std::size_t> woke;
    std::jthread sleeper([&](std::stop_token st) { woke = s.select.wait(clock, clock.now() + 1h, st); });
    ASSERT_TRUE(clock.wait_for_waiters(1));
    s.events.send(round);
    sleeper.join();
    EXPECT_EQ(woke, s.on_event) << round;
    (void)s.receiver.try_recv();
  }
}

TEST(Select, AChangeMadeBetweenWaitsIsNotLostAndNothingReadyWaitsForTheDeadline) {
  FakeClock clock;
  Sources s;
  s.watch.set(1);  // before the wait: found at once, with no thread to wake
  EXPECT_EQ(s.select.wait(clock, clock.now(), {}), s.on_watch);
  s.seen = s.watch.read().version;

  // 99 is neither a valid index nor empty, so the final check proves that the wait itself returned
  // nothing.
  std::optional<std::size_t> woke = 99;
  std::jthread sleeper([&](std::stop_token st) { woke = s.select.wait(clock, clock.now() + 5s, st); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(4s);
  // Four of the five seconds have passed, so the sleeper must still be waiting; the next second
  // reaches the deadline.
  EXPECT_EQ(clock.waiters(), 1u);
  clock.advance(1s);
  sleeper.join();
  EXPECT_EQ(woke, std::nullopt);
}

TEST(Select, ReadySourcesTakeTurnsSoNoneStarves) {
  FakeClock clock;
  Sources s;
  s.events.send(1);
  s.watch.set(1);
  s.wake.notify();
  // Nothing is consumed, so all three stay ready: each is chosen once in three waits.
  std::set<std::size_t> chosen;
  // The search starts at 0 and moves one past each choice, so the waits return 0, 1 and 2. A
  // search that restarted at 0 would return 0 three times and leave one entry in the set.
  for (int i = 0; i < 3; ++i) chosen.insert(*s.select.wait(clock, clock.now(), {}));
  EXPECT_EQ(chosen.size(), 3u);
}

TEST(Select, StopEndsTheWait) {
  FakeClock clock;
  Sources s;
  std::optional<std::size_t> woke = 99;
  std::jthread sleeper([&](std::stop_token st) { woke = s.select.wait(clock, Clock::Instant::max(), st); });
  ASSERT_TRUE(clock.wait_for_waiters(1));
  sleeper.request_stop();
  sleeper.join();
  EXPECT_EQ(woke, std::nullopt);
}

TEST(Select, AClosedBroadcastIsReadyAndEndsAfterWhatWasSentBeforeTheClose) {
  FakeClock clock;
  Sources s;
  s.events.send(5);
  s.events.close();
  ASSERT_EQ(s.select.wait(clock, clock.now(), {}), s.on_event);
  EXPECT_EQ(std::get<int>(s.receiver.try_recv()), 5);
  // The value is gone, yet the receiver stays ready, so a Select still reports the close to a
  // caller that has read everything.
  EXPECT_TRUE(s.receiver.ready());
  EXPECT_TRUE(std::holds_alternative<Broadcast<int>::Closed>(s.receiver.try_recv()));
  EXPECT_TRUE(std::holds_alternative<Broadcast<int>::Closed>(s.receiver.recv_until(clock, Clock::Instant::max(), {})));
}

TEST(Select, ASelectThatWentIsForgottenByItsSources) {
  Watch<int> watch{0};
  {
    // The watch holds the doorbell only weakly, so it dies with this Select, and the next ring
    // drops the entry.
    Select gone;
    (void)gone.add(watch, [] { return false; });
  }
  watch.set(1);  // rings nothing that is gone; must not crash
  EXPECT_EQ(watch.read().value, 1);
}

}  // namespace
}  // namespace base::sync

/*
 * Runs the real drive() on a background thread against a fake clock, so that hours of back-off
 * pass without real waiting. The loop reports each sleep to the harness just before it begins, and
 * scripts count these reports: they move time or fire a trigger while the loop is idle, then wait
 * for the following sleep, by which point the run in between has finished. Engine runs, notices
 * and planned delays are collected on the way and compared once the thread is joined. A script has
 * to wait for its last sleep, or stopping the loop could cut off work the tables expect.
 */
#include "apps/desktop/portable/loop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/desktop/account/link/account_fake.h"
#include "apps/desktop/history/history_fake.h"
#include "apps/desktop/portable/engine_fake.h"
#include "base/clock_fake.h"

namespace shell::portable {
namespace {

using namespace std::chrono_literals;
using account_sync::sync::RemoteError;
using Instant = base::Clock::Instant;

const account::AccountKey kAccount{"pz-test", "uidA1"};

// One loop on a fake clock, with a fake account service, engine and history. The loop says each
// time it goes to sleep, which is when a test may move time or fire a trigger.
struct Harness {
  // The callbacks capture this, so a Harness must stay where it was built. They run on the loop's
  // thread.
  Harness() {
    portable = std::make_shared<Portable>("/nonexistent/State", history, changes,
                                          [this](const std::filesystem::path&) -> std::expected<std::shared_ptr<Engine>, std::string> {
                                            if (refusals > 0) {
                                              --refusals;
                                              return std::unexpected(std::string("locked"));
                                            }
                                            return engine;
                                          });
    // Signed in before the loop subscribes, in generation 3. The guard case later signs the same
    // account in with 4 to make that session stale.
    accounts->sign_in(kAccount, 3);
    auto client = account_sync::firestore::client();
    loop = Loop{portable, accounts, clock, Endpoint{"http://127.0.0.1:9/v1", client ? *client : nullptr},
                [this](std::string_view kind) {
                  std::lock_guard lock(mutex);
                  emits.emplace_back(kind);
                },
                [this](history::History&) -> std::expected<void, std::string> {
                  // Written without the lock. Scripts read the count after sleeping(n), whose
                  // mutex orders this write before the read.
                  ++observations;
                  return observe_answer;
                },
                [this](Wait what, Instant deadline) {
                  // Called before the loop really blocks, so a test may move time in between. That
                  // is harmless: the deadline is absolute, and a wait that starts past it ends at
                  // once.
                  std::lock_guard lock(mutex);
                  sleeps.push_back({what, clock->now(), deadline});
                  changed.notify_all();
                }};
  }
  // Also covers a test that leaves early. After an explicit stop() the thread is no longer
  // joinable and this does nothing.
  ~Harness() { stop(); }

  void start() {
    thread = std::jthread([this](std::stop_token stop) {
      drive(loop, stop);
      std::lock_guard lock(mutex);
      // Set on either way out of drive(): a stop request or a closed event channel.
      ended = true;
      changed.notify_all();
    });
  }
  void stop() {
    if (thread.joinable()) {
      thread.request_stop();
      // After the join nothing more is recorded, so the results compared afterwards are final.
      thread.join();
    }
  }

  // until - at is the delay the loop planned, even when a trigger ends the sleep sooner.
  struct Sleep {
    Wait what;
    Instant at;
    Instant until;
  };
  // Blocks (for real, bounded) until the loop has gone to sleep `n` times in all; that sleep.
  Sleep sleeping(std::size_t n) {
    // Sleeps of all three kinds share one count, starting at 1. A run sends its notices before the
    // next sleep is reported, so when sleep n + 1 is there, the run after sleep n is complete. The
    // test is >= because a pending trigger may already have carried the loop further.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return sleeps.size() >= n; })) << "sleep " << n << " never came";
    return sleeps.size() >= n ? sleeps[n - 1] : Sleep{};
  }
  // Moves time to the end of sleep `n`.
  void wake_from(std::size_t n) {
    auto s = sleeping(n);
    // Advances by what is left, not by the whole delay: 900 ms into a 1.5 s debounce this moves
    // 600 ms.
    clock->advance(s.until - clock->now());
  }
  bool wait_until_ended() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return ended; });
  }

  // Needs no harness lock, as the fake engine hands out a copy under its own. Times count from
  // Instant{}.
  std::vector<long> run_times() const {
    std::vector<long> ms;
    for (const auto& run : engine->runs())
      ms.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(run.at - Instant{}).count()));
    return ms;
  }
  // The delays of the trigger waits so far, in seconds.
  std::vector<double> delays() {
    // Debounce and reopen sleeps are left out. A wait cut short still counts in full: a wake after
    // 2 s of a 5 s wait gives 5.
    std::lock_guard lock(mutex);
    std::vector<double> out;
    for (const auto& s : sleeps)
      if (s.what == Wait::trigger) out.push_back(std::chrono::duration<double>(s.until - s.at).count());
    return out;
  }
  std::vector<std::string> emitted() {
    std::lock_guard lock(mutex);
    return emits;
  }

  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<account::link::AccountFake> accounts = std::make_shared<account::link::AccountFake>();
  // Built from clock, which therefore has to be declared above it.
  std::shared_ptr<EngineFake> engine = std::make_shared<EngineFake>(clock);
  std::shared_ptr<history::HistoryFake> history = std::make_shared<history::HistoryFake>();
  std::shared_ptr<account_sync::ChangeCounter> changes = std::make_shared<account_sync::ChangeCounter>();
  std::shared_ptr<Portable> portable;
  // How many openings fail before the engine is handed over. Set it before start(), since the
  // loop's thread then reads and lowers it without a lock.
  int refusals = 0;
  int observations = 0;
  // Success by default. A script sets it before moving time to the run that reads it.
  std::expected<void, std::string> observe_answer;
  Loop loop;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> emits;
  std::vector<Sleep> sleeps;
  bool ended = false;
  // Declared last and so destroyed first: a jthread joins on destruction, while the mutex and
  // vectors its callbacks use still exist.
  std::jthread thread;
};

EngineFailure remote_failure(RemoteError code) { return {EngineFailure::Kind::remote, code, {}}; }
// The loop reads the first two values, joined and pending; the rest are filler.
history::Status joined(std::uint64_t pending) { return {true, pending, 0, 0, std::nullopt, std::nullopt}; }

// The delays include the final wait, which stop() interrupts, so a case with one run usually lists
// two.
struct Case {
  std::string name;
  std::function<void(Harness&)> script;  // drives the started loop and waits for its last sleep
  std::vector<long> runs_ms;             // engine runs, in ms on the fake clock
  std::vector<std::string> emits;
  std::vector<double> delays;            // every trigger wait's delay, in seconds
};

TEST(SyncLoop, EdgeCases) {
  const std::vector<Case> cases = {
      {"first run 5 s after start, the next 15 minutes later",
       [](Harness& h) {
         h.wake_from(1);
         h.wake_from(2);
         h.sleeping(3);
       },
       {5000, 905000}, {"status", "status"}, {5, 900, 900}},
      {"5 s while the history has records waiting to be sent",
       [](Harness& h) {
         // The status is read during a run, so setting it while the loop still waits out its first
         // 5 s is early enough.
         h.history->set_status(kAccount.uid, joined(2));
         h.wake_from(1);
         h.sleeping(2);
       },
       {5000}, {"history", "status"}, {5, 5}},
      {"three failed runs back off 30, 60, 120 s; a success goes back to 15 minutes",
       [](Harness& h) {
         // 5 s doubled is 10 s, raised to the 30 s minimum, then 60 and 120. The fourth run finds
         // no queued answer and completes, which resets the delay to 900.
         for (int i = 0; i < 3; ++i) h.engine->answer(std::unexpected(remote_failure(RemoteError::offline)));
         for (std::size_t n = 1; n <= 4; ++n) h.wake_from(n);
         h.sleeping(5);
       },
       {5000, 35000, 95000, 215000}, {"status", "status", "status", "status"}, {5, 30, 60, 120, 900}},
      {"consent changed and a missing preview back off too; a local failure does not",
       [](Harness& h) {
         h.engine->answer(std::unexpected(EngineFailure{EngineFailure::Kind::consent_changed, {}, {}}));
         h.engine->answer(std::unexpected(EngineFailure{EngineFailure::Kind::not_previewed, {}, {}}));
         // A local failure is logged but does not count as failed, so the delay goes from 60 to
         // 900 instead of 120.
         h.engine->answer(std::unexpected(EngineFailure{EngineFailure::Kind::other, {}, "state_unreadable"}));
         for (std::size_t n = 1; n <= 3; ++n) h.wake_from(n);
         h.sleeping(4);
       },
       {5000, 35000, 95000}, {"status", "status", "status"}, {5, 30, 60, 900}},
      {"a failure after a 15-minute wait keeps 15 minutes",
       [](Harness& h) {
         h.engine->answer(Ran::completed);
         // 900 s doubled is 1800 s, clamped back to 900.
         h.engine->answer(std::unexpected(remote_failure(RemoteError::busy)));
         h.wake_from(1);
         h.wake_from(2);
         h.sleeping(3);
       },
       {5000, 905000}, {"status", "status"}, {5, 900, 900}},
      {"not signed in: no engine work, status only, 15 minutes",
       [](Harness& h) {
         h.accounts->set(account::State::guest, 4, std::nullopt);
         h.wake_from(1);
         h.sleeping(2);
       },
       {}, {"status"}, {5, 900}},
      {"a refused token: no engine work, no back-off",
       [](Harness& h) {
         // Without a token no remote is bound, so the run skips the engine and the history and
         // takes the regular cadence.
         h.accounts->answer_tokens(std::unexpected(account::ErrorKind::offline));
         h.wake_from(1);
         h.sleeping(2);
       },
       {}, {"status"}, {5, 900}},
      {"ten local changes in one second: a run at 1.5 s and exactly one more",
       [](Harness& h) {
         // The loop takes the counter's version as seen when it is set up; a change noted before
         // the first sleep could be missed.
         h.sleeping(1);
         h.changes->note_local_change();
         EXPECT_EQ(h.sleeping(2).what, Wait::debounce);
         for (int i = 0; i < 9; ++i) {
           h.clock->advance(100ms);
           h.changes->note_local_change();
         }
         h.wake_from(2);
         // The counter moved after it was seen: the next wait ends at once, into another debounce.
         EXPECT_EQ(h.sleeping(4).what, Wait::debounce);
         // Sleep 3 was the trigger wait that ended at once, which is why 900 appears twice. This
         // debounce lasts from 1500 to 3000 ms.
         h.wake_from(4);
         h.sleeping(5);
       },
       {1500, 3000}, {"status", "status"}, {5, 900, 900}},
      {"a wake during a run: exactly one more run",
       [](Harness& h) {
         // The wake signal holds one pending wake, however many were sent. The action is used up
         // by the first run, so the second run does not wake the loop again.
         h.engine->during_next_run([&h] {
           h.portable->wake();
           h.portable->wake();
         });
         h.wake_from(1);
         h.sleeping(3);
       },
       {5000, 5000}, {"status", "status"}, {5, 900, 900}},
      {"a wake while waiting runs at once",
       [](Harness& h) {
         h.sleeping(1);
         h.clock->advance(2s);
         h.portable->wake();
         h.sleeping(2);
       },
       {2000}, {"status"}, {5, 900}},
      {"sign-out: marked signed out, detached, status, no run, the delay kept",
       [](Harness& h) {
         h.sleeping(1);
         h.clock->advance(1s);
         // No run follows, so next_delay is not called: the next wait is a full 5 s again, counted
         // from now.
         h.accounts->publish({.sequence = 7, .generation = 4, .kind = account::SessionInvalidated{kAccount, account::Invalidation::signed_out}});
         h.sleeping(2);
         EXPECT_EQ(h.engine->signed_out_accounts(), std::vector{kAccount});
         EXPECT_EQ(h.history->calls(), std::vector<std::string>{"detach uidA1"});
       },
       {}, {"status"}, {5, 5}},
      {"reauth_required: status only",
       [](Harness& h) {
         h.sleeping(1);
         h.accounts->publish({.sequence = 7, .generation = 4, .kind = account::SessionInvalidated{kAccount, account::Invalidation::reauth_required}});
         h.sleeping(2);
         EXPECT_TRUE(h.engine->signed_out_accounts().empty());
         EXPECT_TRUE(h.history->calls().empty());
       },
       {}, {"status"}, {5, 5}},
      {"a refreshed session or a snapshot runs at once; two events published together run twice",
       [](Harness& h) {
         h.sleeping(1);
         h.accounts->publish({.sequence = 1, .generation = 3, .kind = account::SessionRefreshed{kAccount}});
         h.sleeping(2);
         // Events queue instead of merging, and the loop takes one per wait, so each gets its own
         // run. The clock never moves, hence three runs at 0.
         h.accounts->publish({.sequence = 2, .generation = 3, .kind = account::SignInFinished{}});
         h.accounts->publish({.sequence = 3, .generation = 3, .kind = account::AuthSnapshot{}});
         h.sleeping(4);
       },
       {0, 0, 0}, {"status", "status", "status"}, {5, 900, 900, 900}},
      {"events missed by a receiver that fell behind: a run for the lag, then one per event kept",
       [](Harness& h) {
         h.engine->during_next_run([&h] {
           // One event more than the channel keeps, published while the loop is busy, so the
           // receiver lags.
           for (std::uint64_t i = 0; i < account::link::kEventCapacity + 1; ++i) h.accounts->publish({.sequence = i, .generation = 3, .kind = account::SignInStarted{}});
         });
         h.wake_from(1);
         // One sleep before the timed run, one after it, one after the lag run and one after each
         // kept event.
         h.sleeping(2 + 1 + account::link::kEventCapacity);
       },
       std::vector<long>(2 + account::link::kEventCapacity, 5000), std::vector<std::string>(2 + account::link::kEventCapacity, "status"),
       [] {
         std::vector<double> d(2 + account::link::kEventCapacity + 1, 900);
         d[0] = 5;
         return d;
       }()},
      {"an import while waiting: applied before the run, status after",
       [](Harness& h) {
         h.sleeping(1);
         // The run starts with the revision already moved and sees no difference at its end, so
         // "applied" is sent once.
         h.engine->set_revision(1);
         h.sleeping(2);
       },
       {0}, {"applied", "status"}, {5, 900}},
      {"a run that wrote remote data: applied, then status",
       [](Harness& h) {
         // The run marks the version it ends with as seen, so its own write does not trigger
         // another run.
         h.engine->during_next_run([&h] { h.engine->set_revision(1); });
         h.wake_from(1);
         h.sleeping(2);
       },
       {5000}, {"applied", "status"}, {5, 900}},
      {"history not joined: no observation, no history run, no history event",
       [](Harness& h) {
         h.history->set_status(kAccount.uid, history::Status{});
         h.wake_from(1);
         h.sleeping(2);
         EXPECT_EQ(h.observations, 0);
         EXPECT_EQ(h.history->calls(), std::vector<std::string>{"status uidA1"});
       },
       {5000}, {"status"}, {5, 900}},
      {"history joined: observed, then run with the same guard, then history and status",
       [](Harness& h) {
         h.history->set_status(kAccount.uid, joined(0));
         h.wake_from(1);
         h.sleeping(2);
         EXPECT_EQ(h.observations, 1);
         // The status is read before the pass to see whether the account joined, and after it for
         // the records still pending.
         EXPECT_EQ(h.history->calls(), (std::vector<std::string>{"status uidA1", "run uidA1", "status uidA1"}));
         // A failed ASSERT leaves just this script; the case's tables are still compared.
         ASSERT_EQ(h.history->guards().size(), 1u);
         EXPECT_TRUE(h.history->guards()[0]());
         h.accounts->sign_in(kAccount, 4);  // a new session: the run's guard answers no
         EXPECT_FALSE(h.history->guards()[0]());
         EXPECT_FALSE(h.engine->runs()[0].guard());
       },
       {5000}, {"history", "status"}, {5, 900}},
      {"a failed history pass backs off",
       [](Harness& h) {
         // Three pending records alone would give 5 s, but failure takes precedence and gives 30.
         h.history->set_status(kAccount.uid, joined(3));
         h.history->fail_runs(history::SyncError{RemoteError::offline});
         h.wake_from(1);
         h.sleeping(2);
       },
       {5000}, {"history", "status"}, {5, 30}},
      {"a failed observation backs off and skips the history pass",
       [](Harness& h) {
         h.history->set_status(kAccount.uid, joined(0));
         h.observe_answer = std::unexpected(std::string("unavailable"));
         h.wake_from(1);
         h.sleeping(2);
         // The second status read and the "history" notice still happen although the pass was
         // skipped.
         EXPECT_EQ(h.history->calls(), (std::vector<std::string>{"status uidA1", "status uidA1"}));
       },
       {5000}, {"history", "status"}, {5, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.start();
    c.script(h);
    h.stop();
    EXPECT_EQ(h.run_times(), c.runs_ms);
    EXPECT_EQ(h.emitted(), c.emits);
    EXPECT_EQ(h.delays(), c.delays);
  }
}

TEST(SyncLoop, TheEventChannelClosingEndsTheLoop) {
  Harness h;
  h.start();
  // By the first sleep the loop has subscribed, so the close reaches a live receiver.
  h.sleeping(1);
  h.accounts->close();
  EXPECT_TRUE(h.wait_until_ended());
  EXPECT_TRUE(h.engine->runs().empty());
  EXPECT_TRUE(h.emitted().empty());
}

TEST(SyncLoop, AnEngineThatDidNotOpenIsOpenedAgainWithTheBackOffAndThenRuns) {
  Harness h;
  h.refusals = 3;
  h.start();
  for (std::size_t n = 1; n <= 3; ++n) {
    auto s = h.sleeping(n);
    EXPECT_EQ(s.what, Wait::reopen);
    // The shift gives 30, 60 and 120 s for n = 1, 2, 3.
    EXPECT_EQ(s.until - s.at, std::chrono::seconds(30 << (n - 1)));
    h.wake_from(n);
  }
  EXPECT_EQ(h.sleeping(4).what, Wait::trigger);
  h.wake_from(4);
  h.sleeping(5);
  h.stop();
  // 210 s of reopening plus the usual first 5 s: the reopen back-off does not carry over into the
  // run delay.
  EXPECT_EQ(h.run_times(), std::vector<long>{215000});
  EXPECT_EQ(h.emitted(), (std::vector<std::string>{"status", "status", "status", "status"}));
}

TEST(SyncLoop, NextDelay) {
  struct Row {
    std::chrono::seconds delay;
    bool failed, more;
    std::chrono::seconds next;
  };
  // Covers the raise to 30 s, plain doubling, the cap (480 doubled is 960, cut to 900) with
  // failure winning over pending records, and both resets after success.
  for (const auto& r : std::vector<Row>{{5s, true, false, 30s},
                                       {30s, true, false, 60s},
                                       {480s, true, true, 900s},
                                       {900s, true, false, 900s},
                                       {120s, false, true, 5s},
                                       {120s, false, false, 900s}})
    EXPECT_EQ(next_delay(r.delay, r.failed, r.more), r.next) << r.delay.count() << r.failed << r.more;
}

}  // namespace
}  // namespace shell::portable

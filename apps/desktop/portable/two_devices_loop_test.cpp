// Two devices of one account once more, each now through its real sync loop: its own data root,
// desktop stores, engine opened by the application's own opener, account service stand-in and fake
// clock, all against one loopback Firestore stand-in. Once joined, a change made on one device
// reaches the other's stores with nothing done but moving the clocks; signing one out marks its
// sync state signed out, and from then on its loop sends nothing to the cloud.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/api/account_sync/local/real_stores_testing.h"
#include "apps/api/account_sync/testing/firestore_standin.h"
#include "apps/desktop/account/link/account_fake.h"
#include "apps/desktop/portable/loop.h"
#include "apps/desktop/portable/sync_commands.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace shell::portable {
namespace {

namespace sync = account_sync::sync;
using Json = base::json::Value;
using Instant = base::Clock::Instant;
using namespace std::chrono_literals;

const base::Uuid kEntry = *base::Uuid::parse("6d6d6d6d-0000-4000-8000-000000000001");

class LoopDevice {
 public:
  LoopDevice(account_sync::testing::FirestoreStandIn& cloud, const account::AccountKey& key) : key_(key) {
    accounts->sign_in(key, 1);
    accounts->answer_tokens(account_sync::testing::FirestoreStandIn::token(key.uid));
    auto http = account_sync::firestore::client();
    const Endpoint endpoint{cloud.base_url(), http ? *http : nullptr};
    portable_ = std::make_shared<Portable>(root_.path() / "state", nullptr, desk_.api->changes(),
                                           open_engine(desk_.api, clock_));
    loop_ = Loop{portable_, accounts, clock_, endpoint,
                 [this](std::string_view kind) {
                   std::lock_guard lock(mutex_);
                   emitted_.emplace_back(kind);
                 },
                 nullptr,
                 [this](Wait what, Instant until) {
                   std::lock_guard lock(mutex_);
                   sleeps_.push_back({what, until});
                   slept_.notify_all();
                 }};
    ops_ = sync_operations(desktop_sync_services([p = portable_] { return p; },
                                                 [a = accounts]() -> std::shared_ptr<account::link::Account> { return a; },
                                                 endpoint, [](std::string_view) {}));
  }
  ~LoopDevice() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }

  // Previews and confirms both categories with restore_and_sync, as the setup dialog does.
  void join() {
    const security::Caller caller{"main", [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    auto preview = ops_.at("sync_preview")(caller, Json{{"categories", Json::array({"settings", "dictionary"})},
                                                        {"disposition", "restore_and_sync"}});
    ASSERT_TRUE(preview.has_value()) << preview.error();
    auto receipt = ops_.at("sync_confirm")(caller, Json{{"importId", (*preview)["preview"]["import_id"]},
                                                        {"choices", Json::object()}});
    ASSERT_TRUE(receipt.has_value()) << receipt.error();
    ASSERT_EQ((*receipt)["state"], "applied") << receipt->dump();
  }
  void start() {
    thread_ = std::jthread([this](std::stop_token stop) { drive(loop_, stop); });
  }

  // Lets the loop work until it waits for its timer with nothing else to do, moving the clock
  // through every 1.5 s debounce on the way. Something must wake the loop first.
  void settle() {
    std::size_t n = asleep(idle_at_);
    while (sleep(n).what != Wait::trigger) {
      clock_->advance(sleep(n).until - clock_->now());
      n = asleep(n);
    }
    idle_at_ = n;
  }
  // Moves the clock to the end of the loop's idle wait, and settles after the run that follows.
  void tick() {
    clock_->advance(sleep(idle_at_).until - clock_->now());
    settle();
  }

  void put_hint(const base::Uuid& id, const std::string& text) {
    const auto before = desk_.stores->load().value();
    auto after = before;
    std::erase_if(after.vocabulary.hints, [&](const auto& h) { return h.id == id; });
    after.vocabulary.hints.push_back({id, text, true});
    ASSERT_TRUE(desk_.stores->store(before, after).has_value());
  }
  std::optional<std::string> hint(const base::Uuid& id) const {
    const auto local = desk_.stores->load().value();
    for (const auto& h : local.vocabulary.hints)
      if (h.id == id) return h.text;
    return std::nullopt;
  }
  sync::AccountState state() const {
    auto engine = sync_engine(*portable_).value();
    return engine->load({key_.project_id, key_.uid}).value();
  }
  // The kinds of "quillo-sync" sent so far, and forgets them.
  std::vector<std::string> take_emitted() {
    std::lock_guard lock(mutex_);
    return std::exchange(emitted_, {});
  }

  const std::shared_ptr<account::link::AccountFake> accounts = std::make_shared<account::link::AccountFake>();

 private:
  struct Sleep {
    Wait what;
    Instant until;
  };
  Sleep sleep(std::size_t n) {
    std::lock_guard lock(mutex_);
    return sleeps_.at(n - 1);
  }
  // Blocks until the loop is asleep in a wait that it began after its first `seen` ones: blocked on
  // its clock until that wait's deadline, with nothing ready to wake it. Answers the wait's number.
  // Only the loop itself and this test move its sources, so a waiter at the deadline of the latest
  // wait is the loop with nothing to do before it. Bounded for real, for a loop that never sleeps.
  std::size_t asleep(std::size_t seen) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
      std::size_t n = 0;
      Instant until;
      {
        std::unique_lock lock(mutex_);
        if (!slept_.wait_until(lock, give_up, [&] { return sleeps_.size() > seen; })) break;
        n = sleeps_.size();
        until = sleeps_.back().until;
      }
      if (!clock_->wait_for_waiter_until(until, 1, 100ms)) continue;  // it woke at once: look again
      std::lock_guard lock(mutex_);
      if (sleeps_.size() == n) return n;
    }
    ADD_FAILURE() << "the loop never went to sleep after wait " << seen;
    return seen;
  }

  account::AccountKey key_;
  base::testing::TempDir root_{"loop-device"};
  account_sync::local::Desk desk_{root_.path()};
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  std::shared_ptr<Portable> portable_;
  Loop loop_;
  Operations ops_;
  std::mutex mutex_;
  std::condition_variable slept_;
  std::vector<Sleep> sleeps_;
  std::vector<std::string> emitted_;
  std::size_t idle_at_ = 0;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

TEST(TwoDevicesThroughTheirLoops, AChangeReachesTheOtherDeviceByTheClocksAloneAndASignedOutDeviceSendsNothing) {
  account_sync::testing::FirestoreStandIn cloud;
  const account::AccountKey key{cloud.project_id(), "u1"};
  LoopDevice a(cloud, key);
  LoopDevice b(cloud, key);
  a.put_hint(kEntry, "first");
  // Each confirmation wakes its loop: A's first run pushes what A holds, and B joins with it.
  a.join();
  a.start();
  a.settle();
  b.join();
  b.start();
  b.settle();
  ASSERT_EQ(b.hint(kEntry), "first");
  b.take_emitted();

  a.put_hint(kEntry, "changed on a");  // the stores raise A's local-change counter
  a.settle();                           // A's loop waits out the debounce and pushes
  EXPECT_EQ(b.hint(kEntry), "first");
  b.tick();                             // B's timer: its run pulls the change into B's stores
  EXPECT_EQ(b.hint(kEntry), "changed on a");
  const auto told = b.take_emitted();
  EXPECT_NE(std::find(told.begin(), told.end(), "applied"), told.end());
  EXPECT_TRUE(a.state().outbox.empty());
  EXPECT_TRUE(b.state().outbox.empty());

  // A signs out: its sync state is marked signed out and forgets what it joined.
  a.accounts->set(account::State::guest, 2, std::nullopt);
  a.accounts->publish({.sequence = 1, .generation = 2, .kind = account::SessionInvalidated{key, account::Invalidation::signed_out}});
  a.settle();
  const auto out = a.state();
  EXPECT_TRUE(out.signed_out);
  EXPECT_TRUE(out.joined.empty());

  // Neither a local change while signed out nor the same account signing in again makes A's loop
  // send anything: the engine skips an account whose state is signed out until it joins again.
  const auto requests = cloud.requests().size();
  a.put_hint(kEntry, "after signing out");
  a.settle();
  a.accounts->sign_in(key, 3);
  a.accounts->publish({.sequence = 2, .generation = 3, .kind = account::SessionRefreshed{key}});
  a.settle();
  a.tick();
  EXPECT_EQ(cloud.requests().size(), requests);
  EXPECT_TRUE(a.state().signed_out);
  b.tick();
  EXPECT_EQ(b.hint(kEntry), "changed on a");
}

}  // namespace
}  // namespace shell::portable

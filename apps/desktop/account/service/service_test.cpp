#include "apps/desktop/account/service/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "apps/desktop/account/google/answers.h"
#include "apps/desktop/account/google/listener.h"
#include "apps/desktop/account/service/link.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/clock_fake.h"
#include "base/http/url.h"
#include "base/runtime/thread_pool.h"
#include "base/testing/manual_executor.h"
#include "base/testing/wait.h"
#include "platform/keychain_fake.h"

namespace account {
namespace {

using oauth_stand_in::Endpoint;
using lifecycle::LocalCopyChoice;

const std::filesystem::path kRoot = "/data/pz";
const std::string kItem = "/data/pz:google-session";
const base::Uuid kA = *base::Uuid::parse("00000000-0000-4000-8000-00000000000a");
const base::Uuid kB = *base::Uuid::parse("00000000-0000-4000-8000-00000000000b");

// The browser attempt without its listener: the stand-in browser fetches the redirect and the
// callback is checked and exchanged as the listener would.
AttemptResult through_stand_in(const google::Client& client, const BrowserOpener&, std::stop_token stop) {
  auto b = google::begin(client.endpoints().authorization, client.config().client_id, 4711, client.clock());
  auto location = oauth_stand_in::authorization_redirect(b.url);
  if (!location) return std::unexpected(ErrorKind::unavailable);
  auto url = base::http::parse_url(*location);
  auto code = google::consume(b.attempt, url->path + "?" + url->query.value_or(""), "127.0.0.1:4711",
                              client.clock().now());
  if (!code) return std::unexpected(code.error());
  return client.exchange_code(b.attempt, *code, stop);
}

class Recorder final : public lifecycle::Participant {
 public:
  std::atomic<int> suspended{0};
  std::atomic<int> asked{0};
  void suspend(const AccountKey&) override { ++suspended; }
  std::expected<lifecycle::LocalCopy, lifecycle::ParticipantFailed> local_copy(const AccountKey&) override {
    ++asked;
    return lifecycle::LocalCopy{4, 2};
  }
  bool keep_local_copy(const AccountKey&) override { return false; }
  bool remove_local_copy(const AccountKey&) override { return true; }
  bool apply_fence(const AccountKey&, const lifecycle::Fence&) override { return false; }
};

class AccountService : public ::testing::Test {
 protected:
  // A task still queued holds the service's inner state, which holds the executor: stopping it drops
  // the task, as the program's shutdown does, so neither outlives the test.
  ~AccountService() override {
    if (tasks_) tasks_->request_stop();
  }

  Service make(bool configured = true, AttemptRunner runner = through_stand_in) {
    ServiceParts parts;
    parts.vault = vault::platform(keychain_, kRoot);
    parts.event_hook = [this](const Event& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      texts_.push_back(event_json(e));
      // What the vault holds when the event leaves (a rotated token must be there before).
      vault_at_event_.push_back(keychain_->item(vault::kService, kItem).value_or(""));
    };
    parts.browser_opener = [](const std::string&) { return true; };
    parts.attempt = std::move(runner);
    if (configured)
      parts.client = std::make_shared<google::Client>(
          google::Config{"vantel-quillo", stand_in_.options().api_key, stand_in_.options().client_id,
                         stand_in_.options().client_secret},
          google::Endpoints{stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url()},
          google::Http::create(), clock_);
    parts.tasks = tasks_;
    parts.startup_note = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      notes_.emplace_back(line);
    };
    Service s(std::move(parts));
    s.participants().register_participant(participant_);
    return s;
  }

  // Signs in through the stand-in; the session's tokens were minted at the clock's time.
  Service signed_in() {
    Service s = make();
    EXPECT_TRUE(s.sign_in(kA, false).has_value());
    tasks_->run_until_idle();
    EXPECT_EQ(s.snapshot().state, State::signed_in);
    return s;
  }

  void advance(std::chrono::seconds d) {
    clock_->advance(d);
    stand_in_.set_now(google::now_seconds(*clock_));
  }

  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  oauth_stand_in::IdentityStandIn stand_in_;
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  std::shared_ptr<base::testing::ManualExecutor> tasks_ = std::make_shared<base::testing::ManualExecutor>(clock_);
  std::shared_ptr<platform::KeychainFake> keychain_ = std::make_shared<platform::KeychainFake>();
  std::shared_ptr<Recorder> participant_ = std::make_shared<Recorder>();
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::string> texts_;
  std::vector<std::string> vault_at_event_;
  std::vector<std::string> notes_;
};

const AccountKey kAnn{"vantel-quillo", "uid-ann"};

TEST_F(AccountService, WithoutConfigurationStartOnlyAnnouncesAndSignInIsRefused) {
  Service s = make(false);
  s.start();
  EXPECT_EQ(texts(), std::vector<std::string>{
                         R"({"version":1,"sequence":1,"generation":1,"type":"auth_snapshot","snapshot":{"state":"guest","availability":"not_configured","generation":1,"reauthenticating":false}})"});
  EXPECT_EQ(s.sign_in(kA, false).error(), ErrorKind::not_configured);
  EXPECT_EQ(s.switch_account(kA, LocalCopyChoice::leave).error(), ErrorKind::not_configured);
  EXPECT_EQ(s.id_token(kAnn, 1, false).error(), ErrorKind::not_configured);
}

TEST_F(AccountService, SignInSavesTheVaultRecordBeforeReportingSignedIn) {
  Service s = make();
  auto [snapshot, receiver] = s.subscribe();
  EXPECT_EQ(snapshot.state, State::guest);
  ASSERT_TRUE(s.sign_in(kA, false).has_value());
  EXPECT_EQ(s.sign_in(kB, false).error(), ErrorKind::unavailable);  // the first still runs
  tasks_->run_until_idle();
  // The receiver got exactly the events after its snapshot, in order.
  std::vector<std::string> types;
  for (std::uint64_t want = 1; want <= 4; ++want) {
    auto got = receiver.try_recv();
    ASSERT_TRUE(std::holds_alternative<Event>(got));
    EXPECT_EQ(std::get<Event>(got).sequence, want);
  }
  const auto all = texts();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2],
            R"({"version":1,"sequence":3,"generation":1,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000a","outcome":"success"})");
  const std::string record = keychain_->item(vault::kService, kItem).value_or("");
  EXPECT_EQ(vault_at_event_[2], record);
  EXPECT_TRUE(record.starts_with(R"({"version":1,"project_id":"vantel-quillo","uid":"uid-ann","refresh_token":"refresh-uid-ann-)"));
  EXPECT_TRUE(record.ends_with(R"(","email":"ann@example.com","name":"Ann Example"})"));
  // The fresh sign-in's token passes the strict test.
  EXPECT_TRUE(s.fresh_token(kAnn, 1));
}

TEST_F(AccountService, SignInThroughTheLoopbackListener) {
  auto blocking = std::make_shared<base::runtime::ThreadPool>(2, "opener");
  auto pool = std::make_shared<base::runtime::ThreadPool>(2, "attempts");
  std::promise<std::uint16_t> port;
  google::ListenerOptions options;
  options.blocking = blocking;
  options.on_listening = [&port](std::uint16_t p) { port.set_value(p); };
  tasks_ = nullptr;
  ServiceParts parts;
  parts.vault = vault::platform(keychain_, kRoot);
  parts.event_hook = [this](const Event& e) {
    std::lock_guard lock(mutex_);
    texts_.push_back(event_json(e));
  };
  parts.browser_opener = oauth_stand_in::follow;  // the stand-in browser
  parts.attempt = [options](const google::Client& c, const BrowserOpener& opener, std::stop_token stop) {
    return google::run_attempt(c, opener, stop, options);
  };
  parts.client = std::make_shared<google::Client>(
      google::Config{"vantel-quillo", stand_in_.options().api_key, stand_in_.options().client_id,
                     stand_in_.options().client_secret},
      google::Endpoints{stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url()},
      google::Http::create(), clock_);
  parts.tasks = pool;
  Service s(std::move(parts));
  auto receiver = s.subscribe().second;
  ASSERT_TRUE(s.sign_in(kA, false).has_value());
  std::vector<Event> got;
  while (got.size() < 4) {
    auto next = receiver.recv_until(*base::system_clock(), base::system_clock()->now() + base::testing::kWait, {});
    ASSERT_TRUE(std::holds_alternative<Event>(next));
    got.push_back(std::get<Event>(next));
  }
  const std::vector<std::size_t> kinds = {0, 1, 2, 1};  // started, snapshot, finished, snapshot
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].sequence, i + 1);
    EXPECT_EQ(got[i].kind.index(), kinds[i]);
  }
  EXPECT_EQ(std::get<SignInFinished>(got[2].kind).outcome, Outcome::success);
  EXPECT_EQ(keychain_->item(vault::kService, kItem),
            R"({"version":1,"project_id":"vantel-quillo","uid":"uid-ann","refresh_token":"refresh-uid-ann-2","email":"ann@example.com","name":"Ann Example"})");
  // The listener closed after its callback.
  const auto p = port.get_future().get();
  EXPECT_EQ(oauth_stand_in::visit("http://127.0.0.1:" + std::to_string(p) + "/callback"), 0);
  pool->join();
}

TEST_F(AccountService, CancelPublishesAtOnceAndTheLateFinishChangesNothing) {
  std::optional<AttemptTicket> seen;
  Service s = make(true, [](const google::Client&, const BrowserOpener&, std::stop_token stop) -> AttemptResult {
    EXPECT_TRUE(stop.stop_requested());  // cancelled before the task ran
    return std::unexpected(ErrorKind::cancelled);
  });
  s.cancel(kB);  // unknown: nothing
  EXPECT_TRUE(texts().empty());
  ASSERT_TRUE(s.sign_in(kA, false).has_value());
  s.cancel(kA);
  ASSERT_EQ(texts().size(), 4u);
  EXPECT_EQ(texts()[2],
            R"({"version":1,"sequence":3,"generation":2,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000a","outcome":"cancelled"})");
  tasks_->run_until_idle();
  EXPECT_EQ(texts().size(), 4u);
  // A second finish for an old ticket changes nothing either.
  s.finish(AttemptTicket{std::nullopt, kA, 1}, std::unexpected(ErrorKind::offline));
  EXPECT_EQ(texts().size(), 4u);
}

TEST_F(AccountService, AFailedVaultSaveFailsTheSignIn) {
  Service s = make();
  keychain_->fail_with(platform::KeychainFailure::failed);
  ASSERT_TRUE(s.sign_in(kA, false).has_value());
  tasks_->run_until_idle();
  EXPECT_EQ(texts()[2],
            R"({"version":1,"sequence":3,"generation":1,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000a","outcome":"error","error":"unavailable"})");
  EXPECT_EQ(s.snapshot().state, State::guest);
}

// The start-up table, with the mend: only a record read and found worthless is removed.
TEST_F(AccountService, StartKeepsTheItemUnlessARecordWasReadAndIsWorthless) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<platform::KeychainFailure> failure;
    bool kept;
    bool note;
  };
  const std::string other = R"({"version":1,"project_id":"other","uid":"u","refresh_token":"r"})";
  const std::string invalid = R"({"version":1,"project_id":"vantel-quillo","uid":"u","refresh_token":""})";
  const std::string valid = R"({"version":1,"project_id":"vantel-quillo","uid":"u","refresh_token":"r"})";
  const Case cases[] = {
      {"another project", other, std::nullopt, false, false},
      {"invalid record", invalid, std::nullopt, false, false},
      {"keychain unavailable", valid, platform::KeychainFailure::unavailable, true, true},
      {"keychain refused", valid, platform::KeychainFailure::failed, true, true},
  };
  for (const auto& c : cases) {
    keychain_ = std::make_shared<platform::KeychainFake>();
    notes_.clear();
    texts_.clear();
    if (c.stored) {
      ASSERT_TRUE(keychain_->set(vault::kService, kItem, *c.stored));
    }
    Service s = make();
    keychain_->fail_with(c.failure);
    s.start();
    keychain_->fail_with(std::nullopt);
    EXPECT_EQ(keychain_->item(vault::kService, kItem).has_value(), c.kept) << c.name;
    EXPECT_EQ(notes_.size(), c.note ? 1u : 0u) << c.name;
    ASSERT_EQ(texts_.size(), 1u) << c.name;
    EXPECT_EQ(s.snapshot().state, State::guest) << c.name;
    EXPECT_EQ(tasks_->pending(), 0u) << c.name;
  }
}

TEST_F(AccountService, RestoreRefreshesInTheBackground) {
  const std::string token = stand_in_.issue_refresh_token();
  ASSERT_TRUE(keychain_->set(vault::kService, kItem,
                             R"({"version":1,"project_id":"vantel-quillo","uid":"uid-ann","refresh_token":")" + token +
                                 R"(","email":null,"name":"Ann"})"));
  Service s = make();
  s.start();
  EXPECT_EQ(texts(), std::vector<std::string>{
                         R"({"version":1,"sequence":1,"generation":1,"type":"auth_snapshot","snapshot":{"state":"signed_in","availability":"ready","generation":1,"accountKey":{"projectId":"vantel-quillo","uid":"uid-ann"},"display":{"name":"Ann","email":null},"reauthenticating":false}})"});
  EXPECT_EQ(stand_in_.count(Endpoint::refresh), 0u);
  tasks_->run_until_idle();
  EXPECT_EQ(stand_in_.count(Endpoint::refresh), 1u);
  EXPECT_EQ(texts().back(),
            R"({"version":1,"sequence":2,"generation":1,"type":"session_refreshed","accountKey":{"projectId":"vantel-quillo","uid":"uid-ann"}})");
}

TEST_F(AccountService, CachedTokenIsReusedWhileValidForMoreThan300Seconds) {
  Service s = signed_in();
  const auto first = s.id_token(kAnn, 1, false).value();
  advance(std::chrono::seconds(3600 - 301));
  EXPECT_EQ(s.id_token(kAnn, 1, false).value(), first);
  EXPECT_EQ(stand_in_.count(Endpoint::refresh), 0u);
  advance(std::chrono::seconds(1));
  EXPECT_NE(s.id_token(kAnn, 1, false).value(), first);
  EXPECT_EQ(stand_in_.count(Endpoint::refresh), 1u);
  (void)s.id_token(kAnn, 1, true);  // forced even while valid for an hour
  EXPECT_EQ(stand_in_.count(Endpoint::refresh), 2u);
  EXPECT_EQ(s.id_token(kAnn, 2, false).error(), ErrorKind::unavailable);  // another generation
}

TEST_F(AccountService, FreshTokenNeedsARecentSignInAndMoreThanSixtySeconds) {
  Service s = signed_in();
  advance(std::chrono::seconds(240));
  EXPECT_TRUE(s.fresh_token(kAnn, 1));
  advance(std::chrono::seconds(1));
  EXPECT_FALSE(s.fresh_token(kAnn, 1));

  stand_in_.on_firebase_claims([&](base::json::Value& c) { c["exp"] = google::now_seconds(*clock_) + 200; });
  Service short_lived = make();
  ASSERT_TRUE(short_lived.sign_in(kA, false).has_value());
  tasks_->run_until_idle();
  const std::uint64_t g = short_lived.snapshot().generation;
  advance(std::chrono::seconds(139));
  EXPECT_TRUE(short_lived.fresh_token(kAnn, g));
  advance(std::chrono::seconds(1));  // exactly 60 s left
  EXPECT_FALSE(short_lived.fresh_token(kAnn, g));
}

TEST_F(AccountService, TwoConcurrentCallersShareOneRefresh) {
  Service s = signed_in();
  advance(std::chrono::seconds(3600));
  auto stall = std::make_shared<base::testing::Stall>();
  stand_in_.on_answer(Endpoint::refresh, [stall](base::json::Value&) { stall->hold(); });
  std::string a, b;
  std::jthread first([&] { a = s.id_token(kAnn, 1, false).value_or("failed"); });
  stall->wait_reached();
  std::jthread second([&] { b = s.id_token(kAnn, 1, false).value_or("failed"); });
  stall->release();
  first.join();
  second.join();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, "failed");
  EXPECT_EQ(stand_in_.count(Endpoint::refresh), 1u);
}

TEST_F(AccountService, ASignOutDuringTheRefreshWins) {
  Service s = signed_in();
  advance(std::chrono::seconds(3600));
  auto stall = std::make_shared<base::testing::Stall>();
  stand_in_.on_answer(Endpoint::refresh, [stall](base::json::Value&) { stall->hold(); });
  std::expected<std::string, ErrorKind> answer;
  std::jthread caller([&] { answer = s.id_token(kAnn, 1, false); });
  stall->wait_reached();
  ASSERT_TRUE(s.sign_out(LocalCopyChoice::leave).has_value());
  stall->release();
  caller.join();
  EXPECT_EQ(answer.error(), ErrorKind::unavailable);
  EXPECT_FALSE(keychain_->item(vault::kService, kItem));
}

TEST_F(AccountService, ARefusedRefreshRequiresSigningInAgain) {
  Service s = signed_in();
  const int suspended = participant_->suspended;
  stand_in_.replace(Endpoint::refresh,
                    base::testing::make_reply(400, R"({"error":{"message":"INVALID_REFRESH_TOKEN"}})"));
  EXPECT_EQ(s.id_token(kAnn, 1, true).error(), ErrorKind::reauth_required);
  EXPECT_EQ(participant_->suspended, suspended + 1);
  const auto all = texts();
  EXPECT_EQ(all[all.size() - 2],
            R"({"version":1,"sequence":5,"generation":2,"type":"session_invalidated","accountKey":{"projectId":"vantel-quillo","uid":"uid-ann"},"reason":"reauth_required"})");
  EXPECT_EQ(s.snapshot().state, State::reauth_required);
  EXPECT_TRUE(keychain_->item(vault::kService, kItem));  // kept until the user signs in again or out
  // Re-authenticating from there and a switch are both possible.
  ASSERT_TRUE(s.sign_in(kB, true).has_value());
  s.cancel(kB);
  EXPECT_EQ(s.snapshot().state, State::reauth_required);
}

TEST_F(AccountService, ARotatedRefreshTokenIsInTheVaultBeforeSessionRefreshed) {
  Service s = signed_in();
  const std::string before = keychain_->item(vault::kService, kItem).value();
  stand_in_.rotate_refresh_tokens(true);
  ASSERT_TRUE(s.id_token(kAnn, 1, true).has_value());
  const std::string after = keychain_->item(vault::kService, kItem).value();
  EXPECT_NE(after, before);
  EXPECT_EQ(events().back().sequence, 5u);
  EXPECT_TRUE(std::holds_alternative<SessionRefreshed>(events().back().kind));
  EXPECT_EQ(vault_at_event_.back(), after);
  // The same token again does not write the vault.
  stand_in_.rotate_refresh_tokens(false);
  keychain_->fail_with(platform::KeychainFailure::failed);
  EXPECT_TRUE(s.id_token(kAnn, 1, true).has_value());
  // A rotation that cannot be saved answers unavailable and keeps the old token in use.
  stand_in_.rotate_refresh_tokens(true);
  EXPECT_EQ(s.id_token(kAnn, 1, true).error(), ErrorKind::unavailable);
}

TEST_F(AccountService, SignOutSwitchAndLocalCopies) {
  Service guest = make();
  EXPECT_EQ(guest.local_copy().value(), lifecycle::LocalCopy{});
  EXPECT_EQ(participant_->asked, 0);
  EXPECT_EQ(guest.switch_account(kB, LocalCopyChoice::leave).error(), ErrorKind::unavailable);

  Service s = signed_in();
  EXPECT_EQ(s.local_copy().value(), (lifecycle::LocalCopy{4, 2}));
  keychain_->fail_with(platform::KeychainFailure::unavailable);
  EXPECT_EQ(s.sign_out(LocalCopyChoice::keep).error(), ErrorKind::unavailable);  // the vault could not be cleared
  EXPECT_EQ(s.snapshot().state, State::guest);                                   // signed out all the same
  keychain_->fail_with(std::nullopt);

  Service t = signed_in();
  texts_.clear();
  EXPECT_EQ(t.switch_account(kB, LocalCopyChoice::remove).error(), ErrorKind::unavailable);  // remove failed
  ASSERT_EQ(texts().size(), 4u);
  EXPECT_EQ(t.snapshot().state, State::signing_in);
  EXPECT_FALSE(keychain_->item(vault::kService, kItem));
  tasks_->run_until_idle();  // the new attempt signs in again
  EXPECT_EQ(t.snapshot().state, State::signed_in);
}

TEST_F(AccountService, SequencesStayConsecutiveUnderEightThreads) {
  Service s = make(true, [](const google::Client&, const BrowserOpener&, std::stop_token) -> AttemptResult {
    return std::unexpected(ErrorKind::offline);
  });
  auto receiver = s.subscribe().second;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&s, t] {
        for (int i = 0; i < 200; ++i) {
          const auto id = base::Uuid::v4();
          if (s.sign_in(id, false) && (i + t) % 2 == 0) s.cancel(id);
          if (i % 3 == 0) (void)s.sign_out_now();
        }
      });
  }
  tasks_->run_until_idle();
  const auto all = events();
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].sequence, i + 1);
  EXPECT_EQ(s.snapshot().state, State::guest);
  // The broadcast keeps the last 64 for a subscriber that read nothing and says how many it lost.
  auto first = receiver.try_recv();
  if (all.size() > 64) {
    ASSERT_TRUE(std::holds_alternative<base::sync::Broadcast<Event>::Lagged>(first));
    EXPECT_EQ(std::get<base::sync::Broadcast<Event>::Lagged>(first).missed, all.size() - 64);
  }
}

}  // namespace
}  // namespace account

namespace account {
namespace {

// The sync loop and the history reach the service only through its link face: what they read there
// must be the service's own state, events, tokens and participants.
TEST_F(AccountService, TheLinkFaceIsTheServiceItself) {
  Service s = make();
  auto linked = as_link(s);
  auto events = linked->subscribe();
  auto late = std::make_shared<Recorder>();
  linked->register_participant(late);

  EXPECT_EQ(linked->snapshot().state, State::guest);
  EXPECT_EQ(linked->id_token(kAnn, 1, false).error(), ErrorKind::unavailable);  // nobody signed in
  ASSERT_TRUE(s.sign_in(kA, false).has_value());
  tasks_->run_until_idle();
  const auto now = linked->snapshot();
  EXPECT_EQ(now, s.snapshot());
  ASSERT_EQ(now.state, State::signed_in);
  EXPECT_EQ(now.account_key, kAnn);
  EXPECT_EQ(linked->id_token(kAnn, now.generation, false), s.id_token(kAnn, now.generation, false));
  EXPECT_EQ(linked->id_token(kAnn, now.generation + 1, false).error(), ErrorKind::unavailable);

  EXPECT_EQ(s.local_copy().value(), (lifecycle::LocalCopy{8, 4}));  // both participants counted
  ASSERT_TRUE(s.sign_out(LocalCopyChoice::leave).has_value());
  EXPECT_EQ(late->suspended.load(), 1);
  std::vector<std::size_t> kinds;
  std::optional<SessionInvalidated> ended;
  for (auto got = events.try_recv(); std::holds_alternative<Event>(got); got = events.try_recv()) {
    const auto& kind = std::get<Event>(got).kind;
    kinds.push_back(kind.index());
    if (const auto* e = std::get_if<SessionInvalidated>(&kind)) ended = *e;
  }
  EXPECT_EQ(kinds.size(), texts().size());  // every event the hook saw
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->account_key, kAnn);
  EXPECT_EQ(ended->reason, Invalidation::signed_out);
}

}  // namespace
}  // namespace account

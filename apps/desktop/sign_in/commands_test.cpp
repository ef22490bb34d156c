#include "apps/desktop/sign_in/commands.h"

#include <gtest/gtest.h>

#include "apps/desktop/account/google/answers.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/clock_fake.h"
#include "base/http/url.h"
#include "base/testing/manual_executor.h"
#include "platform/keychain_fake.h"

namespace shell::sign_in {
namespace {

using Json = base::json::Value;

security::Caller caller(std::string label, std::string url) {
  return {std::move(label), [url] { return std::optional<std::string>(url); }};
}
const security::Caller kMain = caller("main", "pellwick://localhost/index.html");
const security::Caller kTray = caller("tray-menu", "pellwick://localhost/desktop-tray.html");
const Json kIdA = {{"attemptId", "00000000-0000-4000-8000-00000000000a"}};

account::AttemptResult through_stand_in(const account::google::Client& client, const account::BrowserOpener&,
                                        std::stop_token stop) {
  auto b = account::google::begin(client.endpoints().authorization, client.config().client_id, 4711, client.clock());
  auto url = base::http::parse_url(oauth_stand_in::authorization_redirect(b.url).value());
  auto code = account::google::consume(b.attempt, url->path + "?" + url->query.value_or(""), "127.0.0.1:4711",
                                       client.clock().now());
  if (!code) return std::unexpected(code.error());
  return client.exchange_code(b.attempt, *code, stop);
}

class Choices final : public account::lifecycle::Participant {
 public:
  std::vector<std::string> calls;
  void suspend(const account::AccountKey&) override {}
  std::expected<account::lifecycle::LocalCopy, account::lifecycle::ParticipantFailed> local_copy(
      const account::AccountKey&) override {
    return account::lifecycle::LocalCopy{3, 1};
  }
  bool keep_local_copy(const account::AccountKey&) override { return calls.push_back("keep"), false; }
  bool remove_local_copy(const account::AccountKey&) override { return calls.push_back("remove"), false; }
  bool apply_fence(const account::AccountKey&, const account::lifecycle::Fence&) override { return false; }
};

class AccountCommands : public ::testing::Test {
 protected:
  AccountCommands() {
    account::ServiceParts parts;
    parts.vault = account::vault::platform(std::make_shared<platform::KeychainFake>(), "/data");
    parts.attempt = through_stand_in;
    parts.client = std::make_shared<account::google::Client>(
        account::google::Config{"vantel-quillo", stand_in_.options().api_key, stand_in_.options().client_id,
                                stand_in_.options().client_secret},
        account::google::Endpoints{stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url(),
                                   stand_in_.base_url()},
        account::google::Http::create(), clock_);
    parts.tasks = tasks_;
    service_ = std::make_shared<account::Service>(std::move(parts));
    service_->participants().register_participant(choices_);
    ops_ = operations([s = service_] { return s; });
  }
  // A sign-in task still queued holds the service, which holds the executor: stopping it drops the
  // task, as the program's shutdown does, so neither outlives the test.
  ~AccountCommands() override { tasks_->request_stop(); }

  Answer call(const security::Caller& c, const std::string& name, const Json& args = Json::object()) {
    return ops_.at(name)(c, args);
  }
  void sign_in() {
    ASSERT_TRUE(call(kMain, "account_sign_in", kIdA).has_value());
    tasks_->run_until_idle();
    ASSERT_EQ(service_->snapshot().state, account::State::signed_in);
  }

  oauth_stand_in::IdentityStandIn stand_in_;
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  std::shared_ptr<base::testing::ManualExecutor> tasks_ = std::make_shared<base::testing::ManualExecutor>(clock_);
  std::shared_ptr<Choices> choices_ = std::make_shared<Choices>();
  std::shared_ptr<account::Service> service_;
  Operations ops_;
};

TEST_F(AccountCommands, ArgumentsAreReadBeforeTheWindowIsChecked) {
  EXPECT_EQ(call(kTray, "account_sign_in", {{"attemptId", "nope"}}).error(),
            "invalid args `attemptId` for command `account_sign_in`: invalid UUID");
  EXPECT_EQ(call(kTray, "account_sign_out", {{"localCopy", "Keep"}}).error().rfind("invalid args `localCopy`", 0), 0u);
  for (const char* name : {"account_snapshot", "account_local_copy", "account_sign_out"})
    EXPECT_EQ(call(kTray, name).error(), "Untrusted document.") << name;
  EXPECT_EQ(call(kTray, "account_sign_in", kIdA).error(), "Untrusted document.");
  const auto foreign = caller("main", "https://evil.example/");
  EXPECT_EQ(call(foreign, "account_cancel_sign_in", kIdA).error(), "Untrusted document.");
  EXPECT_EQ(service_->snapshot().state, account::State::guest);  // nothing was started
}

TEST_F(AccountCommands, GuestAnswers) {
  EXPECT_EQ(page_reply(call(kMain, "account_snapshot")).text,
            R"({"state":"guest","availability":"ready","generation":1,"reauthenticating":false})");
  EXPECT_EQ(call(kMain, "account_local_copy").value(), Json::parse(R"({"items":0,"unsynced":0})"));
  EXPECT_EQ(call(kMain, "account_cancel_sign_in", kIdA).value(), nullptr);
  EXPECT_EQ(call(kMain, "account_switch", kIdA).error(), "unavailable");
  ASSERT_TRUE(call(kMain, "account_sign_in", kIdA).has_value());
  EXPECT_EQ(call(kMain, "account_sign_in", {{"attemptId", "00000000-0000-4000-8000-00000000000b"}}).error(),
            "unavailable");
  EXPECT_EQ(call(kMain, "account_reauthenticate", kIdA).error(), "unavailable");
}

// The page reads the snapshot as sent: its members in the record's order, the display's name first.
TEST_F(AccountCommands, TheSnapshotReachesThePageInTheRecordsOrder) {
  sign_in();
  ASSERT_TRUE(call(kMain, "account_reauthenticate", {{"attemptId", "00000000-0000-4000-8000-00000000000b"}}).has_value());
  EXPECT_EQ(page_reply(call(kMain, "account_snapshot")).text,
            R"({"state":"signing_in","availability":"ready","generation":1,)"
            R"("accountKey":{"projectId":"vantel-quillo","uid":"uid-ann"},)"
            R"("display":{"name":"Ann Example","email":"ann@example.com"},)"
            R"("attemptId":"00000000-0000-4000-8000-00000000000b","reauthenticating":true})");
}

TEST_F(AccountCommands, LocalCopyChoiceIsAWordOrItsObjectAndAbsentMeansLeave) {
  struct Case {
    Json args;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {Json::object(), {}},
      {{{"localCopy", nullptr}}, {}},
      {{{"localCopy", "leave"}}, {}},
      {{{"localCopy", "keep"}}, {"keep"}},
      {{{"localCopy", {{"remove", nullptr}}}}, {"remove"}},
  };
  for (const auto& c : cases) {
    sign_in();
    choices_->calls.clear();
    EXPECT_EQ(call(kMain, "account_local_copy").value(), Json::parse(R"({"items":3,"unsynced":1})"));
    EXPECT_EQ(call(kMain, "account_sign_out", c.args).value(), nullptr) << c.args.dump();
    EXPECT_EQ(choices_->calls, c.calls) << c.args.dump();
  }
}

TEST_F(AccountCommands, SwitchStartsANewAttempt) {
  sign_in();
  EXPECT_EQ(call(kMain, "account_switch",
                 {{"attemptId", "00000000-0000-4000-8000-00000000000b"}, {"localCopy", "keep"}})
                .value(),
            nullptr);
  EXPECT_EQ(choices_->calls, std::vector<std::string>{"keep"});
  EXPECT_EQ(service_->snapshot().attempt_id->to_string(), "00000000-0000-4000-8000-00000000000b");
}

TEST_F(AccountCommands, SensitiveCommandsReadTheActionAndListTheUnfinished) {
  auto receiver = service_->tasks();
  EXPECT_EQ(call(kTray, "account_tasks").error(), "Untrusted document.");
  EXPECT_EQ(call(kMain, "account_tasks").value(), Json::parse(R"({"configured":false,"unfinished":[]})"));
  const Json unknown = {{"attemptId", "00000000-0000-4000-8000-00000000000a"}, {"action", {{"kind", "delete_all"}}}};
  EXPECT_EQ(call(kMain, "account_sensitive", unknown).error(), "unavailable");
  EXPECT_EQ(call(kTray, "account_sensitive", unknown).error(), "Untrusted document.");
  EXPECT_EQ(call(kMain, "account_sensitive", {{"attemptId", "00000000-0000-4000-8000-00000000000a"}}).error(),
            "invalid args `action` for command `account_sensitive`: missing");
  // A valid action: the service answers (here: no account service is configured).
  const Json revoke = {{"attemptId", "00000000-0000-4000-8000-00000000000a"}, {"action", {{"kind", "revoke_sessions"}}}};
  EXPECT_EQ(call(kMain, "account_sensitive", revoke).error(), "not_configured");
  EXPECT_TRUE(std::holds_alternative<base::sync::Broadcast<account::cleanup::Task>::Empty>(receiver.try_recv()));
}

}  // namespace
}  // namespace shell::sign_in

#include "apps/desktop/sign_in/account.h"

#include <gtest/gtest.h>

#include <map>

#include "apps/desktop/ipc/records.h"

namespace shell::sign_in {
namespace {

TEST(AccountEventHook, ForwardsEveryEventAndRevealsOnEveryFinishedSignIn) {
  std::vector<std::string> sent;
  int reveals = 0;
  auto hook = event_hook([&](std::string json) { sent.push_back(std::move(json)); }, [&] { ++reveals; });
  account::Machine m(account::Availability::ready);
  const auto id = *base::Uuid::parse("00000000-0000-4000-8000-00000000000a");
  auto begun = m.begin(id, false);
  ASSERT_TRUE(begun.has_value());
  for (const auto& e : begun->events) hook(e);
  EXPECT_EQ(reveals, 0);
  for (const auto& e : m.cancel(id)) hook(e);  // cancelled, too, brings the window forward
  EXPECT_EQ(reveals, 1);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2],
            R"({"version":1,"sequence":3,"generation":2,"type":"sign_in_finished","attemptId":"00000000-0000-4000-8000-00000000000a","outcome":"cancelled"})");
  EXPECT_TRUE(records::conforms_to_event<records::AccountEvent>(schema::embedded()).has_value());
}

TEST(SignInEndpoints, OnlyHttpsOrLoopbackHttpReplaceTheDefaults) {
  std::vector<std::string> refused;
  auto env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "PZ_SIGN_IN_TOKEN_URL") return "http://127.0.0.1:4711";
    if (std::string_view(name) == "PZ_SIGN_IN_IDENTITY_URL") return "http://identity.example";
    return std::nullopt;
  };
  const auto e = endpoints(env, refused);
  EXPECT_EQ(e.token, "http://127.0.0.1:4711");
  EXPECT_EQ(e.identity_toolkit, account::google::Endpoints{}.identity_toolkit);
  EXPECT_EQ(e.authorization, "https://accounts.google.com");
  EXPECT_EQ(refused, std::vector<std::string>{"PZ_SIGN_IN_IDENTITY_URL is neither https nor http on a loopback host"});
}

TEST(CleanupBases, ServiceUnsetIsNotConfiguredAndFirestoreKeepsItsDefault) {
  const auto bases = [](std::map<std::string, std::string> set, std::vector<std::string>& refused) {
    return cleanup_bases(
        [&](const char* name) -> std::optional<std::string> {
          auto it = set.find(name);
          return it == set.end() ? std::nullopt : std::optional(it->second);
        },
        refused);
  };
  std::vector<std::string> refused;
  auto none = bases({}, refused);
  EXPECT_FALSE(none.service.has_value());
  EXPECT_EQ(none.firestore, "https://firestore.googleapis.com/v1");
  EXPECT_TRUE(refused.empty());
  auto loopback = bases({{"PZ_ACCOUNT_SERVICE_URL", "http://127.0.0.1:9/"}, {"PZ_ACCOUNT_FIRESTORE_URL", "http://[::1]:8/v1"}},
                        refused);
  EXPECT_EQ(loopback.service, "http://127.0.0.1:9");
  EXPECT_EQ(loopback.firestore, "http://[::1]:8/v1");
  auto foreign = bases({{"PZ_ACCOUNT_SERVICE_URL", "http://account.example"},
                        {"PZ_ACCOUNT_FIRESTORE_URL", "https://firestore.example/v1?key=1"}},
                       refused);
  EXPECT_FALSE(foreign.service.has_value());
  EXPECT_FALSE(foreign.firestore.has_value());
  EXPECT_EQ(refused.size(), 2u);
}

TEST(AccountTaskEvent, ConformsToTheSchema) {
  EXPECT_TRUE(records::conforms_to_event<records::AccountTask>(schema::embedded()).has_value());
}

}  // namespace
}  // namespace shell::sign_in

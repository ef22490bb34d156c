// The session vault on the real keychain layer: gnome-keyring on a D-Bus session this test starts
// (platform/testing/secret_session.h). Skipped, with the reason, where the daemons are missing.
#include <gtest/gtest.h>

#include "apps/desktop/account/vault/vault.h"
#include "base/testing/temp_dir.h"
#include "platform/keychain_secret.h"
#include "platform/testing/secret_session.h"

#if defined(__SANITIZE_ADDRESS__)
// libsecret's search of a locked collection leaks a few bytes inside GIO (see
// scripts/lsan-suppressions.txt). GLib keeps no frame pointers, so the quick unwinder stops at
// g_malloc0 and the suppression could not see libsecret: this one program unwinds in full.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace account::vault {
namespace {

// One session for the whole run; its folder is made first so that the socket's path stays short.
std::unique_ptr<base::testing::TempDir> session_dir;
std::unique_ptr<platform::testing::SecretSession> session;
std::string session_failure;

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    session_dir = std::make_unique<base::testing::TempDir>("vault");
    auto started = platform::testing::SecretSession::start(session_dir->path());
    if (started)
      session = std::move(*started);
    else
      session_failure = started.error();
  }
  void TearDown() override {
    session.reset();
    session_dir.reset();
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

class SecretVault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session) GTEST_SKIP() << "no Secret Service to test against: " << session_failure;
    // Every test has data roots of its own: the keyring outlives the tests.
    root_ = std::string("/data/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::shared_ptr<platform::Keychain> keychain_ = std::make_shared<platform::SecretKeychain>();
  std::string root_;
};

TEST_F(SecretVault, LoadSaveClearAndTheStoredBytes) {
  auto vault = platform(keychain_, root_);
  EXPECT_EQ(vault->load().value(), std::nullopt);
  const auto record = Stored::make({"vantel-quillo", "uid-ann"}, {"ann@example.com", std::nullopt}, "rt-1");
  ASSERT_TRUE(vault->save(record).has_value());
  EXPECT_EQ(keychain_->get(std::string(kService), root_ + ":google-session").value(),
            R"({"version":1,"project_id":"vantel-quillo","uid":"uid-ann","refresh_token":"rt-1","email":"ann@example.com","name":null})");
  EXPECT_EQ(vault->load().value(), record);
  const auto rotated = Stored::make({"vantel-quillo", "uid-ann"}, {"ann@example.com", std::nullopt}, "rt-2");
  ASSERT_TRUE(vault->save(rotated).has_value());  // replaces, never adds a second item
  EXPECT_EQ(vault->load().value(), rotated);
  ASSERT_TRUE(vault->clear().has_value());
  ASSERT_TRUE(vault->clear().has_value());
  EXPECT_EQ(vault->load().value(), std::nullopt);
}

TEST_F(SecretVault, AnInvalidRecordIsToldFromAnAbsentOne) {
  auto vault = platform(keychain_, root_);
  for (const char* text : {R"({"version":1,"project_id":"p","uid":"u","refresh_token":""})", "not json",
                           R"({"version":2,"project_id":"p","uid":"u","refresh_token":"r","email":null,"name":null})"}) {
    ASSERT_TRUE(keychain_->set(std::string(kService), root_ + ":google-session", text).has_value());
    EXPECT_EQ(vault->load().error(), LoadFailure::invalid) << text;
  }
}

TEST_F(SecretVault, TwoDataRootsHaveTwoItems) {
  auto first = platform(keychain_, root_ + "/one");
  auto second = platform(keychain_, root_ + "/two");
  ASSERT_TRUE(first->save(Stored::make({"p", "one"}, {}, "r1")));
  ASSERT_TRUE(second->save(Stored::make({"p", "two"}, {}, "r2")));
  EXPECT_EQ(first->load().value()->uid, "one");
  EXPECT_EQ(second->load().value()->uid, "two");
  ASSERT_TRUE(first->clear());
  EXPECT_EQ(first->load().value(), std::nullopt);
  EXPECT_EQ(second->load().value()->uid, "two");
}

// Last in this file: nothing can unlock the collection again without a prompt. A locked keyring at
// start must never cost the saved session: the vault says it could not read it, rather than that
// there is none, and the item stays.
TEST_F(SecretVault, ALockedCollectionIsUnreadableAndKeepsTheItem) {
  auto vault = platform(keychain_, root_);
  ASSERT_TRUE(vault->save(Stored::make({"p", "u"}, {}, "r")));
  ASSERT_TRUE(session->lock_login().has_value());
  EXPECT_EQ(vault->load().error(), LoadFailure::unreadable);
  // An item that was never stored is still absent, locked collection or not.
  EXPECT_EQ(platform(keychain_, root_ + "/other")->load().value(), std::nullopt);
  const std::map<std::string, std::string> item{{"service", std::string(kService)},
                                                {"account", root_ + ":google-session"}};
  EXPECT_EQ(session->locked_items(item).value(), 1u);
}

}  // namespace
}  // namespace account::vault

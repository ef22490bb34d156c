// The keychain's behaviour, checked alike on the in-memory fake and on a real Secret Service:
// gnome-keyring-daemon on a private D-Bus session bus that this test starts and stops itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "platform/keychain_fake.h"
#include "platform/keychain_secret.h"
#include "platform/testing/secret_session.h"

namespace {

using platform::Keychain;
using platform::KeychainFailure;

// One session for the whole run, started by the first test that needs it and stopped when the
// tests end. Its folder is made before any test runs, so it is not named after a test: a socket's
// path must stay short.
std::unique_ptr<base::testing::TempDir> session_dir;
std::unique_ptr<platform::testing::SecretSession> session;
std::string session_failure;

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { session_dir = std::make_unique<base::testing::TempDir>("keychain"); }
  void TearDown() override {
    session.reset();
    session_dir.reset();
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

using Read = std::expected<std::optional<std::string>, KeychainFailure>;
Read found(std::string secret) { return Read(std::move(secret)); }
Read missing() { return Read(std::nullopt); }

struct Implementation {
  const char* name;
  // The keychain, or why it cannot be tested here.
  std::function<std::expected<std::shared_ptr<Keychain>, std::string>()> open;
};

void PrintTo(const Implementation& implementation, std::ostream* out) { *out << implementation.name; }

const Implementation kImplementations[] = {
    {"Fake",
     [] { return std::expected<std::shared_ptr<Keychain>, std::string>(std::make_shared<platform::KeychainFake>()); }},
    {"SecretService",
     []() -> std::expected<std::shared_ptr<Keychain>, std::string> {
       if (!session && session_failure.empty()) {
         auto started = platform::testing::SecretSession::start(session_dir->path());
         if (started)
           session = std::move(*started);
         else
           session_failure = started.error();
       }
       if (!session) return std::unexpected("no Secret Service to test against: " + session_failure);
       return std::make_shared<platform::SecretKeychain>();
     }},
};

class KeychainContract : public ::testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override {
    auto opened = GetParam().open();
    if (!opened) GTEST_SKIP() << opened.error();
    keychain_ = *opened;
    // The real keyring outlives each test: every test works under a service of its own.
    service_ = std::string("pz-test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::shared_ptr<Keychain> keychain_;
  std::string service_;
};

TEST_P(KeychainContract, MissingItemReadsAsNothingAndRemovesQuietly) {
  auto read = keychain_->get(service_, "/root:openai");
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(*read);
  EXPECT_TRUE(keychain_->remove(service_, "/root:openai").has_value());
}

// An item read as missing, then stored: its secret is read at once, and after its removal it is
// missing again, however often it was read in between.
TEST_P(KeychainContract, AnItemReadAsMissingIsReadOnceStored) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(keychain_->get(service_, "/root:openai"), missing());
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "key").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), found("key"));
  ASSERT_TRUE(keychain_->remove(service_, "/root:openai").has_value());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(keychain_->get(service_, "/root:openai"), missing());
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "again").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), found("again"));
}

TEST_P(KeychainContract, SetReplacesAndRemoveDeletes) {
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "first").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), found("first"));
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "second").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), found("second"));
  ASSERT_TRUE(keychain_->remove(service_, "/root:openai").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), missing());
}

TEST_P(KeychainContract, ItemsAreToldApartByServiceAndAccount) {
  const std::string other_service = service_ + ".other";
  ASSERT_TRUE(keychain_->set(service_, "/root:openai", "a").has_value());
  ASSERT_TRUE(keychain_->set(service_, "/root:gemini", "b").has_value());
  ASSERT_TRUE(keychain_->set(other_service, "/root:openai", "c").has_value());
  ASSERT_TRUE(keychain_->remove(service_, "/root:openai").has_value());
  EXPECT_EQ(keychain_->get(service_, "/root:openai"), missing());
  EXPECT_EQ(keychain_->get(service_, "/root:gemini"), found("b"));
  EXPECT_EQ(keychain_->get(other_service, "/root:openai"), found("c"));
  EXPECT_EQ(keychain_->get(service_, "/other-root:gemini"), missing());
}

// Readers judge what was stored (a key store refuses what is not printable text), so nothing may
// be trimmed, decoded or refused on the way.
TEST_P(KeychainContract, SecretBytesComeBackUnchanged) {
  const std::string secret = "  sk-\tkey with \xff\xfe bytes \xd7\x90\n";
  ASSERT_TRUE(keychain_->set(service_, "/r\xc3\xa9sum\xc3\xa9:grok", secret).has_value());
  EXPECT_EQ(keychain_->get(service_, "/r\xc3\xa9sum\xc3\xa9:grok"), found(secret));
}

INSTANTIATE_TEST_SUITE_P(Keychain, KeychainContract, ::testing::ValuesIn(kImplementations),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(KeychainFake, InjectedFailureStopsEveryCallButKeepsItems) {
  platform::KeychainFake keychain;
  ASSERT_TRUE(keychain.set("s", "a", "key").has_value());
  keychain.fail_with(KeychainFailure::unavailable);
  EXPECT_EQ(keychain.get("s", "a").error(), KeychainFailure::unavailable);
  EXPECT_EQ(keychain.set("s", "a", "new").error(), KeychainFailure::unavailable);
  EXPECT_EQ(keychain.remove("s", "a").error(), KeychainFailure::unavailable);
  EXPECT_EQ(keychain.item("s", "a"), std::optional<std::string>("key"));
}

// The keychain answers an item it has read as missing without asking the store again; an item
// another program stores afterwards must still be read, once the store has said so on the bus.
TEST(SecretKeychain, AnItemAnotherProgramStoresIsReadOnceTheStoreSaysSo) {
  auto opened = kImplementations[1].open();
  if (!opened) GTEST_SKIP() << opened.error();
  Keychain& keychain = **opened;
  const std::string service = "pz-test.another-program";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(keychain.get(service, "/root:gemini"), missing());
  auto stored = session->store(
      {{"xdg:schema", "com.pellwick.dictate.Keychain"}, {"service", service}, {"account", "/root:gemini"}}, "sk-other");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  const auto deadline = std::chrono::steady_clock::now() + base::testing::kWait;
  Read read = missing();
  while ((read = keychain.get(service, "/root:gemini")) != found("sk-other") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(read, found("sk-other"));
}

// Without a session bus there is no keychain at all, which callers tell from a refused operation.
// Run in a fresh process: the bus connection is made once per process.
TEST(SecretKeychain, NoSessionBusIsUnavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  base::testing::TempDir dir;
  const std::string address = "unix:path=" + (dir / "no-bus").string();
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        platform::SecretKeychain keychain;
        auto read = keychain.get("pz-test", "/root:openai");
        auto stored = keychain.set("pz-test", "/root:openai", "key");
        std::_Exit(!read && read.error() == KeychainFailure::unavailable && !stored &&
                           stored.error() == KeychainFailure::unavailable
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

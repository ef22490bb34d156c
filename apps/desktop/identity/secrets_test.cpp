/*
 * Checks the credential carry-over against the in-memory keychain, and the marker against a real
 * temporary directory. The carry-over tests fill the store's items directly, run the pass, and
 * then look at which pairs of service and account are left.
 */
#include "apps/desktop/identity/secrets.h"

#include <gtest/gtest.h>

#include "apps/desktop/identity/secrets_fake.h"
#include "base/testing/temp_dir.h"

namespace identity {
namespace {

// Used only as text inside account names; no test reads or writes this path on disk.
const std::filesystem::path kRoot = "/home/u/.local/share/com.pellwick.dictate";
const std::filesystem::path kLegacyRoot = "/home/u/.local/share/VantelQuillo";

// Builds the key in the same form as account() in secrets.cpp, root, colon, name; if the two
// differ, the pass finds none of the seeded items.
FakeSecrets::Key at(std::string_view service, const std::filesystem::path& root, std::string_view name) {
  return {std::string(service), root.native() + ":" + std::string(name)};
}

TEST(SecretsCarryOver, MovesLegacyItemsAndKeepsTheDestinationsValue) {
  FakeSecrets store;
  store.items[at(kLegacyService, kLegacyRoot, "openai")] = "sk-legacy";
  store.items[at(kLegacyService, kLegacyRoot, "gemini")] = "g-old";
  store.items[at(kCurrentService, kRoot, "gemini")] = "g-new";     // already there, different: wins
  store.items[at(kLegacyService, kRoot, "grok")] = "x-same";
  store.items[at(kCurrentService, kRoot, "grok")] = "x-same";      // equal leftover: removed
  store.items[at(kCurrentService, kLegacyRoot, "google-session")] = "session";

  EXPECT_TRUE(carry_over_secrets(store, kRoot, kLegacyRoot));
  EXPECT_EQ(store.items.at(at(kCurrentService, kRoot, "openai")), "sk-legacy");
  EXPECT_FALSE(store.items.contains(at(kLegacyService, kLegacyRoot, "openai")));
  EXPECT_EQ(store.items.at(at(kCurrentService, kRoot, "gemini")), "g-new");
  EXPECT_EQ(store.items.at(at(kLegacyService, kLegacyRoot, "gemini")), "g-old");
  EXPECT_FALSE(store.items.contains(at(kLegacyService, kRoot, "grok")));
  EXPECT_EQ(store.items.at(at(kCurrentService, kRoot, "google-session")), "session");
  // Six items went in: openai and google-session moved, one grok copy was removed, and both gemini
  // values stayed, which leaves 5.
  EXPECT_EQ(store.items.size(), 5u);
}

TEST(SecretsCarryOver, FailuresLeaveSourcesAndAreRetried) {
  FakeSecrets store;
  store.items[at(kLegacyService, kLegacyRoot, "openai")] = "sk";
  store.failing_sets.insert(at(kCurrentService, kRoot, "openai"));
  // An unreadable destination makes the result false even though no openrouter item exists.
  store.failing_gets.insert(at(kCurrentService, kRoot, "openrouter"));
  EXPECT_FALSE(carry_over_secrets(store, kRoot, kLegacyRoot));
  EXPECT_EQ(store.items.at(at(kLegacyService, kLegacyRoot, "openai")), "sk");

  store.failing_sets.clear();
  store.failing_gets.clear();
  // With the failures gone, the same call finds the untouched source and finishes the move.
  EXPECT_TRUE(carry_over_secrets(store, kRoot, kLegacyRoot));
  EXPECT_EQ(store.items.at(at(kCurrentService, kRoot, "openai")), "sk");
}

TEST(SecretsCarryOver, MarkerSettlesThePendingState) {
  base::testing::TempDir dir;
  EXPECT_TRUE(secrets_pending(dir.path()));
  secrets_settled(dir.path());
  EXPECT_FALSE(secrets_pending(dir.path()));
}

}  // namespace
}  // namespace identity

/*
 * Pins the order in which a provider's API key is found: the environment, then an override source
 * if one is given, then the keychain, with a legacy file on disk reported but never used as a key.
 * The fixture puts a temporary data root and a fake keychain under the store and builds a fresh
 * store for nearly every question, so what carries over within a test is the keychain and the
 * disk. The functions that clean a key and name its keychain item are checked on their own, and so
 * is the source built from a layout.
 */
#include "apps/api/desktop_settings/credentials.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "base/log/log.h"
#include "base/testing/temp_dir.h"
#include "platform/keychain_fake.h"

namespace {

using desktop_settings::credentials::Credential;
using desktop_settings::credentials::Credentials;
using desktop_settings::credentials::CredentialSource;
using desktop_settings::credentials::CredentialStatus;
using desktop_settings::credentials::kKeychainService;
using desktop_settings::credentials::keychain_account;
using desktop_settings::credentials::sanitize;
using transcription::ProviderId;
using Vars = std::map<std::string, std::string>;

// The lookup owns its copy of the map, so it can outlive the caller's variables. A missing name
// gives nothing, while a name set to "" gives an empty string.
desktop_settings::credentials::Lookup env(Vars vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The longest key that passes and the shortest one refused for its length alone.
const std::string k512(512, 'k');
const std::string k513(513, 'k');

// Length is judged after trimming: two blanks, 512 letters and a line break are 515 bytes, yet
// they pass as the 512-byte key. A tab or line break is dropped only at the ends; one inside
// rejects the whole text instead of being cut out.
TEST(Sanitize, TrimsUnicodeWhiteSpaceThenAcceptsOnlyPrintableAscii) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"sk-abc", "sk-abc"},
      {" \t\r\nsk-abc\n", "sk-abc"},
      {"\xC2\xA0sk-abc\xE3\x80\x80", "sk-abc"},  // no-break and ideographic spaces are trimmed too
      {"sk abc", "sk abc"},                      // a blank inside is part of the key
      {"sk\tabc", std::nullopt},
      {"sk\nabc", std::nullopt},
      {"sk\x7f", std::nullopt},
      {"sk-\xC3\xA4", std::nullopt},  // a non-ASCII letter
      {"sk-\xFF", std::nullopt},      // not UTF-8
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {k512, k512},
      {"  " + k512 + "\n", k512},
      {k513, std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    // Cut to 24 bytes and printed escaped, so a failing 512-byte or non-UTF-8 case stays readable.
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 24)));
    EXPECT_EQ(sanitize(text), want);
  }
}

// In the ill-formed example FF can never start a character, and C3 is a lead byte whose next byte
// is "/" instead of a continuation, so there are two replacements. The sound pair C3 A9 after the
// slash stays as it is.
TEST(KeychainAccount, IsTheRootTextAColonAndTheProviderName) {
  EXPECT_EQ(keychain_account("/Users/a/Data root", ProviderId::openai), "/Users/a/Data root:openai");
  EXPECT_EQ(keychain_account("/x", ProviderId::grok), "/x:grok");
  // Each ill-formed sequence is replaced by one U+FFFD, the rest of the text kept.
  EXPECT_EQ(keychain_account("/a\xFF\xC3/\xC3\xA9", ProviderId::gemini), "/a\xEF\xBF\xBD\xEF\xBF\xBD/\xC3\xA9:gemini");
}

// A data root with its state folder `State`; the store's folder is `credentials` in it.
class KeyStore : public ::testing::Test {
 protected:
  // The depth matters: the store is given only this folder and has to arrive at the data root two
  // levels up, the same text `account` uses. With another depth the items set by the tests would
  // not be found.
  std::filesystem::path folder() const { return root_.path() / "State" / "credentials"; }
  std::string account(ProviderId provider) const { return keychain_account(root_.path(), provider); }
  // Each call builds a new store, but all of them share `keychain_`, so items set or failures
  // switched on between calls are seen by the next one.
  Credentials store(Vars vars = {}, std::shared_ptr<const CredentialSource> source = nullptr) const {
    return Credentials(folder(), env(std::move(vars)), keychain_, std::move(source));
  }
  // A failed ASSERT here leaves only this helper; the calling test runs on with the item missing.
  void set_item(ProviderId provider, const std::string& key) {
    ASSERT_TRUE(keychain_->set(kKeychainService, account(provider), key).has_value());
  }
  // The folder is created first because opening an output stream does not create missing parents.
  // The file is named after the provider, such as "openai.cred".
  void write_legacy(ProviderId provider, const std::string& content) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / (std::string(base::json::enum_text(provider)) + ".cred")) << content;
  }

  base::testing::TempDir root_;
  std::shared_ptr<platform::KeychainFake> keychain_ = std::make_shared<platform::KeychainFake>();
};

// Each row is asked three ways, through `read`, `status` and `lookup`, which must agree on both
// the key and where it came from.
TEST_F(KeyStore, EnvironmentOverKeychainWithTheKeyRules) {
  // An empty `environment` or `item` means not set at all, which differs from set but unusable.
  // `key` is the text expected after trimming, empty when no key may be returned.
  struct Case {
    const char* name;
    std::optional<std::string> environment;
    std::optional<std::string> item;
    bool legacy_file;
    std::optional<std::string> key;
    CredentialStatus status;
  };
  // The same bad text has different results by place: in the environment it is passed over as if
  // unset, so the item or "absent" decides, while in the keychain it gives "unreadable". A legacy
  // file with no usable key elsewhere is "unreadable" too, although its content looks valid.
  const Case cases[] = {
      {"environment wins", "sk-env", "sk-item", false, "sk-env", CredentialStatus::environment},
      {"blank environment passed over", " \t ", "sk-item", false, "sk-item", CredentialStatus::protected_store},
      {"513-byte environment passed over", k513, "sk-item", false, "sk-item", CredentialStatus::protected_store},
      {"513-byte environment, no item", k513, std::nullopt, false, std::nullopt, CredentialStatus::absent},
      {"512-byte environment", " " + k512 + "\n", "sk-item", false, k512, CredentialStatus::environment},
      {"inner blank in environment", "sk in ner", std::nullopt, false, "sk in ner", CredentialStatus::environment},
      {"inner tab in environment", "sk\tinner", std::nullopt, false, std::nullopt, CredentialStatus::absent},
      {"item with final line break", std::nullopt, "sk-item\n", false, "sk-item", CredentialStatus::protected_store},
      {"512-byte item", std::nullopt, k512, false, k512, CredentialStatus::protected_store},
      {"513-byte item", std::nullopt, k513, false, std::nullopt, CredentialStatus::unreadable},
      {"inner tab in item", std::nullopt, "sk\tinner", false, std::nullopt, CredentialStatus::unreadable},
      {"non-ASCII item", std::nullopt, "sk-\xC3\xA4", false, std::nullopt, CredentialStatus::unreadable},
      {"nothing anywhere", std::nullopt, std::nullopt, false, std::nullopt, CredentialStatus::absent},
      {"legacy file only", std::nullopt, std::nullopt, true, std::nullopt, CredentialStatus::unreadable},
      {"legacy file under an environment key", "sk-env", std::nullopt, true, "sk-env", CredentialStatus::environment},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so keychain and state folder start anew for each. Otherwise
    // "sk-item" from the first row would still answer in the row that expects no item.
    keychain_ = std::make_shared<platform::KeychainFake>();
    std::filesystem::remove_all(root_.path() / "State");
    if (c.item) set_item(ProviderId::openai, *c.item);
    if (c.legacy_file) write_legacy(ProviderId::openai, "sk-legacy-looks-valid");
    Vars vars;
    if (c.environment) vars.emplace("OPENAI_API_KEY", *c.environment);
    auto found = store(vars).read(ProviderId::openai);
    // Both sides are made optional texts, so one comparison covers a wrong key, a missing key and
    // an unexpected one.
    EXPECT_EQ(found ? std::optional(found->value) : std::nullopt, c.key);
    if (found) {
      EXPECT_EQ(found->source, c.status);
    }
    EXPECT_EQ(store(vars).status(ProviderId::openai), c.status);
    auto both = store(vars).lookup(ProviderId::openai);
    EXPECT_EQ(both.status, c.status);
    EXPECT_EQ(both.key ? std::optional(both.key->value) : std::nullopt, c.key);
  }
}

// The legacy file is not read: even an empty one makes the key unreadable until it is deleted.
TEST_F(KeyStore, EmptyLegacyFileIsUnreadableUntilDeleted) {
  write_legacy(ProviderId::gemini, "");
  EXPECT_EQ(store().status(ProviderId::gemini), CredentialStatus::unreadable);
  // The file counts only against the provider it is named after.
  EXPECT_EQ(store().status(ProviderId::openai), CredentialStatus::absent);
  std::filesystem::remove(folder() / "gemini.cred");
  EXPECT_EQ(store().status(ProviderId::gemini), CredentialStatus::absent);
}

// Having a key in the keychain is what makes the old file disposable. The openai file is there to
// show that a provider without an item keeps its file.
TEST_F(KeyStore, KeychainKeyRemovesTheLegacyPlainTextFile) {
  write_legacy(ProviderId::openrouter, "sk-old");
  write_legacy(ProviderId::openai, "sk-old");
  set_item(ProviderId::openrouter, "sk-new");
  // This one read through a fresh store is all that runs before the files are checked, so no
  // separate clean-up call is needed.
  auto found = store().read(ProviderId::openrouter);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value, "sk-new");
  EXPECT_FALSE(std::filesystem::exists(folder() / "openrouter.cred"));
  EXPECT_TRUE(std::filesystem::exists(folder() / "openai.cred"));  // no keychain key for it yet
}

// The variable is named XAI_API_KEY, but the item's account ends in "grok", the provider's name.
TEST_F(KeyStore, GrokKeyComesFromXaiVariableAndItsOwnItem) {
  EXPECT_EQ(store({{"XAI_API_KEY", "xai-key"}}).read(ProviderId::grok)->value, "xai-key");
  // The account is spelled out instead of taken from `account`, so a change to its format shows up
  // here.
  ASSERT_TRUE(keychain_->set(kKeychainService, root_.path().string() + ":grok", "grok-item").has_value());
  EXPECT_EQ(store().read(ProviderId::grok)->value, "grok-item");
  EXPECT_FALSE(store().read(ProviderId::openai));
}

// The item is stored before the failure is switched on: a good key exists, so "unreadable" can
// come only from the keychain failing. It must not be reported as "absent", which would say that
// no key was saved.
TEST_F(KeyStore, KeychainFailureIsUnreadableButEnvironmentStillServes) {
  set_item(ProviderId::openai, "sk-item");
  for (auto failure : {platform::KeychainFailure::unavailable, platform::KeychainFailure::failed}) {
    keychain_->fail_with(failure);
    EXPECT_FALSE(store().read(ProviderId::openai));
    EXPECT_EQ(store().status(ProviderId::openai), CredentialStatus::unreadable);
    EXPECT_EQ(store({{"OPENAI_API_KEY", "sk-env"}}).status(ProviderId::openai), CredentialStatus::environment);
  }
}

// The root is the parent of the state folder. "credentials" and "/credentials" have no named
// folder above them, so no item can be named and the answer is "unreadable"; the local provider
// needs no item and stays "absent". "state/credentials" does have a state folder, with "" above
// it, hence the account ":openai".
TEST_F(KeyStore, FolderWithoutARootIsUnreadable) {
  for (const char* folder : {"credentials", "/credentials"}) {
    SCOPED_TRACE(folder);
    Credentials rootless(folder, env({}), keychain_);
    EXPECT_EQ(rootless.status(ProviderId::openai), CredentialStatus::unreadable);
    EXPECT_EQ(rootless.status(ProviderId::local), CredentialStatus::absent);
  }
  // A relative state folder has the empty root, which still names items.
  ASSERT_TRUE(keychain_->set(kKeychainService, ":openai", "sk-item").has_value());
  EXPECT_EQ(Credentials("state/credentials", env({}), keychain_).read(ProviderId::openai)->value, "sk-item");
}

TEST_F(KeyStore, LocalProviderHasNoKeyOfItsOwn) {
  // Stored under the very account the local provider would have, so the empty answer shows that
  // the item is ignored, not that it is missing.
  set_item(ProviderId::local, "never-read");
  EXPECT_FALSE(store().read(ProviderId::local));
  EXPECT_EQ(store().status(ProviderId::local), CredentialStatus::absent);
}

// The source's text is trimmed like the others, " sk-source\n" giving "sk-source", and it is
// reported as the protected store, not under a status of its own.
TEST_F(KeyStore, OverrideSourceComesAfterEnvironmentAndBeforeKeychain) {
  struct Fixed final : CredentialSource {
    std::optional<std::string> read(ProviderId) const override { return " sk-source\n"; }
  };
  auto source = std::make_shared<Fixed>();
  // A competing item, without which the test could not tell that the source goes first.
  set_item(ProviderId::openai, "sk-item");
  EXPECT_EQ(store({}, source).read(ProviderId::openai)->value, "sk-source");
  EXPECT_EQ(store({}, source).status(ProviderId::openai), CredentialStatus::protected_store);
  EXPECT_EQ(store({{"OPENAI_API_KEY", "sk-env"}}, source).read(ProviderId::openai)->value, "sk-env");
}

// The shell saves and removes keys while the service runs: no answer may be kept.
TEST_F(KeyStore, EveryReadAsksTheKeychainAnew) {
  // One store is kept through all the changes, unlike in the other tests. A remembered "absent"
  // would fail the first read, and a remembered "sk-1" the second.
  auto shared = store();
  EXPECT_EQ(shared.status(ProviderId::gemini), CredentialStatus::absent);
  set_item(ProviderId::gemini, "sk-1");
  EXPECT_EQ(shared.read(ProviderId::gemini)->value, "sk-1");
  set_item(ProviderId::gemini, "sk-2");
  // The source view gives the bare key text, without the status that `read` on the store adds.
  EXPECT_EQ(shared.as_source()->read(ProviderId::gemini), "sk-2");
  ASSERT_TRUE(keychain_->remove(kKeychainService, account(ProviderId::gemini)).has_value());
  EXPECT_EQ(shared.as_source()->read(ProviderId::gemini), std::nullopt);
}

// Both keys hold an inner tab, so both are refused, the case in which a message might be tempted
// to quote them. The folder in place of the legacy file is not empty, which is what makes its
// removal fail, and the name inside it holds "secret" as well.
TEST_F(KeyStore, KeysNeverReachTheLog) {
  std::string logged;
  // `logged` is declared before the sink that writes to it, so it is still alive when the sink is
  // destroyed.
  base::log::ScopedSink sink([&](base::log::Level, std::string_view line) { logged += std::string(line) + "\n"; });
  // A legacy "file" that cannot be removed (a folder), so the removal's failure is logged.
  std::filesystem::create_directories(folder() / "openai.cred" / "sk-legacy-secret");
  set_item(ProviderId::openai, "sk-item\tsecret");
  EXPECT_EQ(store({{"OPENAI_API_KEY", "sk-env\tsecret"}}).status(ProviderId::openai), CredentialStatus::unreadable);
  // This must come with the two checks below: it proves that something was logged, as an empty log
  // would pass them too. It also expects the removal to be tried although the item itself is
  // unusable.
  EXPECT_NE(logged.find("legacy openai key file could not be removed"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
  EXPECT_EQ(logged.find(root_.path().string()), std::string::npos) << logged;
}

TEST(KeySource, StoreOnTheLayoutWithAKeychainElseTheEnvironment) {
  base::testing::TempDir root;
  auto keychain = std::make_shared<platform::KeychainFake>();
  ASSERT_TRUE(keychain->set(kKeychainService, keychain_account(root.path(), ProviderId::gemini), "sk-item").has_value());
  // With the data folder at <root>/Data, the layout puts the state folder beside it at
  // <root>/State. The store's root is then <root>, matching the account set above.
  auto vars = env({{"QUILLO_DATA_DIR", (root / "Data").string()}, {"OPENAI_API_KEY", "sk-env"}});
  const auto layout = desktop_settings::Layout::read(vars);
  auto store = desktop_settings::credentials::key_source(vars, layout, keychain);
  EXPECT_EQ(store->read(ProviderId::gemini), "sk-item");
  EXPECT_EQ(store->read(ProviderId::openai), "sk-env");
  // Without a keychain the gemini item is out of reach, while the environment key still works.
  auto environment_only = desktop_settings::credentials::key_source(vars, layout, nullptr);
  EXPECT_EQ(environment_only->read(ProviderId::gemini), std::nullopt);
  EXPECT_EQ(environment_only->read(ProviderId::openai), "sk-env");
  // Neither QUILLO_DATA_DIR nor HOME is set, so this layout is an error. The source still has to
  // serve environment keys, even though a keychain is given.
  const auto keys_only = env({{"GEMINI_API_KEY", "sk-g"}});
  EXPECT_EQ(desktop_settings::credentials::key_source(keys_only, desktop_settings::Layout::read(keys_only), keychain)
                ->read(ProviderId::gemini), "sk-g");
}

}  // namespace

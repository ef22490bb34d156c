#include "apps/desktop/app/credentials.h"

#include <gtest/gtest.h>

#include <future>

#include "apps/desktop/ipc/security.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/testing/temp_dir.h"
#include "platform/dialog/secret_prompt_fake.h"
#include "platform/keychain_fake.h"

namespace shell {
namespace {

using platform::dialog::FakeSecretPrompt;

class CredentialsTest : public testing::Test {
 protected:
  // The page's call through the dispatcher, as the main window or another window makes it.
  Answer call(std::string label, std::string_view command, std::string args) {
    const std::string page = label == "main" ? "index.html" : "desktop-tray.html";
    security::Caller caller{label, [page] { return std::optional<std::string>("pellwick://localhost/" + page); }};
    std::promise<Answer> promise;
    auto answer = promise.get_future();
    dispatcher_.invoke(std::move(caller), command, std::move(args), [&](Answer a) { promise.set_value(std::move(a)); });
    return answer.get();
  }
  Answer prompt(std::string_view provider) {
    return call("main", "credential_prompt", std::string(R"({"provider":")") + std::string(provider) + "\"}");
  }
  Answer remove(std::string_view provider) {
    return call("main", "credential_remove", std::string(R"({"provider":")") + std::string(provider) + "\"}");
  }
  std::optional<std::string> stored(std::string_view provider) const {
    return keychain_->item("com.pellwick.dictate", root_.string() + ":" + std::string(provider));
  }

  base::testing::TempDir dir_;
  std::filesystem::path root_ = dir_ / "root";
  std::shared_ptr<platform::KeychainFake> keychain_ = std::make_shared<platform::KeychainFake>();
  std::shared_ptr<FakeSecretPrompt> dialog_ = std::make_shared<FakeSecretPrompt>();
  Dispatcher dispatcher_{credentials::operations(root_, keychain_, dialog_),
                         std::make_shared<base::runtime::ThreadPool>(1, "test runtime")};
};

TEST_F(CredentialsTest, TypedKeyIsTrimmedCheckedAndStoredWhileOtherAnswersKeepTheSavedKey) {
  struct Case {
    FakeSecretPrompt::Planted typed;
    Answer answer;
    std::string kept;
  };
  const std::string invalid(credentials::kInvalidKey);
  const Case cases[] = {
      {"  sk-new \n", "saved", "sk-new"},
      {"sk with blanks", "saved", "sk with blanks"},
      {std::string(512, 'k'), "saved", std::string(512, 'k')},
      {std::string(513, 'k'), std::unexpected(invalid), "old"},
      {"sk\tkey", std::unexpected(invalid), "old"},
      {"sk-\xC3\xA9", std::unexpected(invalid), "old"},
      {"sk-\xFF", std::unexpected(invalid), "old"},
      {std::string(8000, 'k'), std::unexpected(invalid), "old"},  // past what the dialog keeps
      {"", "canceled", "old"},     // nothing typed never wipes a saved key
      {" \n", "canceled", "old"},
      {FakeSecretPrompt::Canceled{}, "canceled", "old"},
      {platform::dialog::PromptFailure::unavailable, std::unexpected(std::string(credentials::kDialogUnavailable)), "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer.has_value() ? c.answer->dump() : c.answer.error()));
    ASSERT_TRUE(keychain_->set("com.pellwick.dictate", root_.string() + ":openai", "old").has_value());
    dialog_->plant(c.typed);
    EXPECT_EQ(prompt("openai"), c.answer);
    EXPECT_EQ(stored("openai"), c.kept);
  }
  EXPECT_EQ(dialog_->titles().front(), "Enter your openai API key");
}

TEST_F(CredentialsTest, ProviderAndWindowAreCheckedBeforeAnyDialog) {
  for (std::string_view provider : {"local", "OpenAI", "xai", ""})
    EXPECT_EQ(prompt(provider), std::unexpected(std::string(credentials::kUnknownProvider))) << provider;
  EXPECT_EQ(remove("local"), std::unexpected(std::string(credentials::kUnknownProvider)));
  for (std::string_view command : {"credential_prompt", "credential_remove"})
    EXPECT_EQ(call("tray-menu", command, R"({"provider":"openai"})"),
              std::unexpected(std::string(security::kUntrusted)));
  EXPECT_TRUE(dialog_->titles().empty());
}

TEST_F(CredentialsTest, KeychainFailuresAreToldApart) {
  using platform::KeychainFailure;
  keychain_->fail_with(KeychainFailure::unavailable);
  dialog_->plant("sk-new");
  EXPECT_EQ(prompt("gemini"), std::unexpected(std::string(credentials::kKeychainUnavailable)));
  EXPECT_EQ(remove("gemini"), std::unexpected(std::string(credentials::kKeychainUnavailable)));
  keychain_->fail_with(KeychainFailure::failed);
  dialog_->plant("sk-new");
  EXPECT_EQ(prompt("gemini"), std::unexpected(std::string(credentials::kNotSaved)));
  EXPECT_EQ(remove("gemini"), std::unexpected(std::string(credentials::kNotRemoved)));
}

TEST_F(CredentialsTest, RemovalDeletesTheItemAndTheLegacyFile) {
  dialog_->plant("sk-grok");
  ASSERT_EQ(prompt("grok"), "saved");
  const auto legacy = root_ / "State" / "credentials";
  ASSERT_TRUE(base::fs::create_dir(root_, 0700).has_value());
  ASSERT_TRUE(base::fs::create_dir(root_ / "State", 0700).has_value());
  ASSERT_TRUE(base::fs::create_dir(legacy, 0700).has_value());
  ASSERT_TRUE(base::fs::write_file_atomically(legacy / "grok.cred", "sk-grok").has_value());

  EXPECT_EQ(remove("grok"), nullptr);
  EXPECT_EQ(stored("grok"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(legacy / "grok.cred"));
  EXPECT_EQ(remove("grok"), nullptr);  // nothing stored is not an error
  EXPECT_EQ(remove("openrouter"), nullptr);

  // A legacy path that cannot be unlinked (a folder) fails after the item is gone.
  ASSERT_TRUE(base::fs::create_dir(legacy / "gemini.cred", 0700).has_value());
  EXPECT_EQ(remove("gemini"), std::unexpected(std::string(credentials::kLegacyNotRemoved)));
}

}  // namespace
}  // namespace shell

/*
 * Runs the commands through the shell fixture with a small shell script in place of the system
 * opener. The script leaves its argument in a file, so a test can see which address was launched,
 * and its exit code decides whether the launch counts as failed. Later steps in a test build on
 * the state left by earlier ones, so their order matters.
 */
#include "apps/desktop/notices/commands.h"

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/notices/folders.h"
#include "apps/desktop/pages/identity.h"
#include "base/fs/atomic_file.h"

namespace notices {
namespace {

class NoticeCommands : public shell::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    std::filesystem::create_directories(resources_ / "notices");
    app_->resources = resources_;
    // A stand-in browser that records its argument and refuses the security page.
    app_->opener = opener_dir_ / "opener";
    // Mode 0700 makes the script executable; without it the opener could not be started. It
    // appends without a newline, so two launches would run together in `seen`.
    ASSERT_TRUE(base::fs::write_file_atomically(
                    app_->opener, "#!/bin/sh\nprintf '%s' \"$1\" >> \"" + (opener_dir_ / "seen").string() +
                                      "\"\ncase \"$1\" in *security) exit 3;; esac\n",
                    0700)
                    .has_value());
  }
  // Empty when the script has not run yet, as the file does not exist then.
  std::string seen() const { return base::fs::read_file(opener_dir_ / "seen").value_or(""); }
  base::testing::TempDir opener_dir_;
  std::filesystem::path resources_ = dir_ / "Resources";
};

TEST_F(NoticeCommands, LegalLinks) {
  EXPECT_TRUE(call("main", "legal_open", R"({"kind":"terms"})").ok);
  // Equality with one address shows that the opener ran once and got nothing else.
  EXPECT_EQ(seen(), std::string(PZ_LEGAL_BASE) + "/terms");
  // Names are matched exactly: other letter case, an unlisted key page and the empty name are all
  // refused.
  for (const auto* name : {"KEY-OPENAI", "key-anthropic", "Terms", ""}) {
    auto refused = call("main", "legal_open", fmt::format(R"({{"kind":"{}"}})", name));
    EXPECT_EQ(refused.text, kUnknownLink) << name;
  }
  // The script exits with 3 for this address, which must come back as a failure that names the
  // page.
  auto failed = call("main", "legal_open", R"({"kind":"security"})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, std::string(kPageNotOpened) + PZ_LEGAL_BASE + "/security");
  EXPECT_EQ(link_address("support"), "mailto:" + context::identity().value().support_mail);
  EXPECT_EQ(link_address("key-openrouter"), "https://openrouter.ai/keys");
}

TEST_F(NoticeCommands, IndexTextAndFolder) {
  ASSERT_TRUE(base::fs::write_file_atomically(
                  resources_ / "notices" / "index.json",
                  R"({"version":1,"notices":[{"path":"notices/a.txt","title":"A","group":"g","kind":"text"}]})")
                  .has_value());
  ASSERT_TRUE(base::fs::write_file_atomically(resources_ / "notices" / "a.txt", "MIT").has_value());
  // Both sides are parsed, so spacing in the answer does not matter.
  EXPECT_EQ(base::json::Value::parse(call("main", "notices_index").text),
            base::json::Value::parse(R"([{"path":"notices/a.txt","title":"A","group":"g","kind":"text"}])"));
  EXPECT_EQ(call("main", "notice_text", R"({"path":"notices/a.txt"})").text, R"("MIT")");
  EXPECT_TRUE(call("main", "notices_folder").ok);
  // No such program exists, so the spawn itself fails, which is the one opener failure that
  // show_data_folder reports.
  app_->opener = opener_dir_ / "missing";
  EXPECT_EQ(call("main", "notices_folder").text, kFolderNotOpened);
  EXPECT_EQ(call("main", "open_data_folder").text, kFolderNotOpened);
  app_->resources.clear();
  EXPECT_EQ(call("main", "notices_index").text, kPathUnavailable);
  // The resources folder is still cleared here, so this answer also proves that the caller is
  // checked before the folder.
  EXPECT_EQ(call("tray-menu", "notices_index").text, shell::security::kUntrusted);
}

}  // namespace
}  // namespace notices

/*
 * Drives tray commands through the dispatcher as the tray page would, and watches the menu, the
 * keychain and the message dialogs. The fixture replaces the application's message callback with
 * one that records each dialog under a mutex and wakes a waiting test. Slow effects finish on the
 * runtime after the command is answered, so a test must wait for a dialog before checking how many
 * there are.
 */
#include "apps/desktop/app/tray_command.h"

#include <condition_variable>

#include "apps/desktop/app/testing/shell_fixture.h"
#include "base/testing/wait.h"
#include "platform/keychain_fake.h"

namespace shell {
namespace {

class TrayCommandTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    app_->keychain = keychain_;
    app_->message = [this](std::string title, std::string text) {
      std::lock_guard lock(mutex_);
      dialogs_.push_back(title + ": " + text);
      cv_.notify_all();
    };
    auto ops = shell_operations(app_);
    // No clipboard and no key prompt: commands that need them take their failure path.
    ops.merge(tray_command_operations(app_, nullptr, nullptr));
    dispatcher_ = std::make_shared<Dispatcher>(std::move(ops), runtime_);
    // Attaching makes a new in-memory shell, so the windows created by the base SetUp are gone and
    // are created again below.
    attach_windows();
    for (auto window : {platform::shell::WindowSpec{"main", "index.html", "Pellwick Ziduvid"},
                      platform::shell::WindowSpec{"tray-menu", "desktop-tray.html", "menu"}})
      ASSERT_TRUE(windows_->create_window(window).has_value());
  }
  platform::shell::IpcAnswer command(std::string id) {
    return call("tray-menu", "tray_menu_command", base::json::Value{{"id", id}}.dump());
  }
  // The first dialog shown, waited for at most ten seconds (the slow effects run on the runtime).
  std::optional<std::string> dialog() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so a dialog recorded before this call is not missed.
    // The front is left in place, and later calls return the same one.
    if (!cv_.wait_for(lock, base::testing::kWait, [&] { return !dialogs_.empty(); })) return std::nullopt;
    return dialogs_.front();
  }
  std::vector<std::string> dialogs() {
    std::lock_guard lock(mutex_);
    return dialogs_;
  }

  std::shared_ptr<platform::KeychainFake> keychain_ = std::make_shared<platform::KeychainFake>();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> dialogs_;
};

TEST_F(TrayCommandTest, EveryCommandClosesTheMenu) {
  // A provider without an action, an empty mode, an unknown switch and a plain command: each must
  // close the menu, and none may complain.
  for (const char* id : {"model:openai", "mode:", "toggle:wifi", "open"}) {
    app_->state->tray_menu->clicks.visible = true;
    windows_->show("tray-menu");
    ASSERT_TRUE(command(id).ok) << id;
    EXPECT_FALSE(app_->state->tray_menu->clicks.visible.load()) << id;
    EXPECT_FALSE(windows_->window("tray-menu")->visible) << id;
  }
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(TrayCommandTest, CopyBeforeTheFirstGatheringSaysTheTranscriptIsNotCurrent) {
  ASSERT_TRUE(command("copy-raw").ok);
  EXPECT_EQ(dialog(), "Transcript: That transcript is no longer current. Copy it from history.");
}

TEST_F(TrayCommandTest, AnEmptyLanguagePresetIsUnknown) {
  ASSERT_TRUE(command("lang:").ok);
  EXPECT_EQ(dialog(), "Settings: Unknown language preset.");
}

TEST_F(TrayCommandTest, KeysReachTheKeychainOnlyForCloudProviders) {
  const std::string account = root_.string() + ":google-session";
  ASSERT_TRUE(keychain_->set("com.pellwick.dictate", account, "session").has_value());
  // Any keychain call would now fail and show a dialog.
  keychain_->fail_with(platform::KeychainFailure::failed);
  // Refused as an unknown provider before the keychain is touched, so it stays silent, while
  // "openai" gets through to the failing keychain.
  ASSERT_TRUE(command("key-clear:google-session").ok);
  ASSERT_TRUE(command("key-clear:openai").ok);
  ASSERT_TRUE(dialog().has_value());
  // One dialog from two commands shows that the refused one raised none; the prefix below shows
  // that it concerns a key.
  EXPECT_EQ(dialogs().size(), 1u);
  EXPECT_TRUE(dialogs()[0].starts_with("API key: "));
  EXPECT_EQ(keychain_->item("com.pellwick.dictate", account), "session");
}

TEST_F(TrayCommandTest, OnlyTheTrayPageMayCommand) {
  EXPECT_EQ(call("main", "tray_menu_command", R"({"id":"quit"})").text, security::kUntrusted);
  // The refusal must come before the command has any effect: no quit has begun.
  EXPECT_FALSE(app_->state->quitting.load());
}

}  // namespace
}  // namespace shell

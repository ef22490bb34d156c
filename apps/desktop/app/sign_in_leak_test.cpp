// The session's secrets stay in the keychain: after a whole sign-in through the real listener and
// the system opener, a forced refresh that rotates the refresh token, and a sign-out, no token is
// in any file under the data root (startup.log included), in what the process wrote to its
// standard streams, or in an event sent to a window.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/account/google/answers.h"
#include "apps/desktop/account/vault/vault.h"
#include "apps/desktop/app/startup_log.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/sign_in/account.h"
#include "apps/desktop/sign_in/commands.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/fs/read.h"
#include "base/log/log.h"
#include "base/testing/wait.h"
#include "platform/keychain_fake.h"

namespace shell {
namespace {

// Sends this process's standard output and error to a file while it lives, so that everything a
// library or the log writes there can be read back.
class CapturedStreams {
 public:
  explicit CapturedStreams(const std::filesystem::path& file) {
    std::fflush(stdout);
    std::fflush(stderr);
    // raw-fs: the descriptors themselves are what is redirected; no file layer call can do it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    ok_ = fd >= 0 && saved_out_ >= 0 && saved_err_ >= 0 && ::dup2(fd, 1) >= 0 && ::dup2(fd, 2) >= 0;
    if (fd >= 0) ::close(fd);
  }
  ~CapturedStreams() { restore(); }
  bool ok() const { return ok_; }
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
  bool ok_ = false;
};

class SignInLeak : public ShellFixture {
 protected:
  // Reads the account's events until its state is `state`.
  account::Snapshot wait_for(account::Service::Receiver& events, account::State state) {
    const auto until = std::chrono::steady_clock::now() + base::testing::kWait;
    while (app_->account->snapshot().state != state && std::chrono::steady_clock::now() < until)
      (void)events.recv_until(*base::system_clock(), std::chrono::steady_clock::now() + std::chrono::seconds(1), {});
    return app_->account->snapshot();
  }
  std::string refresh_token_in_vault() {
    auto text = keychain_->item(account::vault::kService, root_.string() + ":google-session");
    if (!text) return {};
    auto record = account::vault::parse(*text);
    return record ? record->refresh_token : std::string{};
  }
  // Whether startup.log holds `line`, looked at until it does or the tests' wait has passed.
  bool startup_log_has(std::string_view line) {
    const auto until = std::chrono::steady_clock::now() + base::testing::kWait;
    for (;;) {
      auto text = base::fs::read_file((root_ / "State" / "startup.log"));
      if (text && text->find(line) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the start runs on another thread
    }
  }

  std::shared_ptr<platform::KeychainFake> keychain_ = std::make_shared<platform::KeychainFake>();
  oauth_stand_in::IdentityStandIn stand_in_;
};

TEST_F(SignInLeak, NoTokenReachesTheDataRootTheStartupLogTheStreamsOrTheWindows) {
  const auto streams_file = dir_ / "streams.txt";
  stand_in_.set_now(account::google::now_seconds(*clock_));
  stand_in_.rotate_refresh_tokens(true);
  app_->keychain = keychain_;
  app_->opener = PZ_STAND_IN_BROWSER;
  app_->sign_in_config = account::google::Config{stand_in_.options().project_id, stand_in_.options().api_key,
                                                 stand_in_.options().client_id, stand_in_.options().client_secret};
  const auto base = stand_in_.base_url();
  app_->sign_in_endpoints = {base, base, base, base};
  serve_main(sign_in::operations([app = app_] { return app->account; }));
  // The keychain refuses the start's read, so the start writes its line to startup.log; it answers
  // again from the sign-in on.
  keychain_->fail_with(platform::KeychainFailure::failed);

  std::vector<std::string> tokens;
  {
    CapturedStreams captured(streams_file);
    ASSERT_TRUE(captured.ok());
    // A line through the log's sink, so that a capture that caught nothing cannot pass.
    base::log::info("the streams are captured");
    sign_in::setup(*app_, [root = root_, clock = clock_](std::string_view line) {
      startup_log::mark(root, line, clock->unix_ms());
    });
    ASSERT_TRUE(startup_log_has("account session not restored"));
    keychain_->fail_with(std::nullopt);
    auto [first, events] = app_->account->subscribe();
    ASSERT_EQ(first.state, account::State::guest);

    auto started = call("main", "account_sign_in", R"({"attemptId":"00000000-0000-4000-8000-0000000000a1"})");
    ASSERT_TRUE(started.ok) << started.text;
    auto signed_in = wait_for(events, account::State::signed_in);
    ASSERT_EQ(signed_in.state, account::State::signed_in);
    tokens.push_back(refresh_token_in_vault());

    auto id = app_->account->id_token(*signed_in.account_key, signed_in.generation, /*force=*/true);
    ASSERT_TRUE(id.has_value());
    tokens.push_back(*id);
    tokens.push_back(refresh_token_in_vault());  // rotated by the refresh
    EXPECT_NE(tokens[0], tokens[2]);

    auto out = call("main", "account_sign_out", "{}");
    ASSERT_TRUE(out.ok) << out.text;
    ASSERT_EQ(wait_for(events, account::State::guest).state, account::State::guest);
    captured.restore();
  }
  for (const auto& token : tokens) ASSERT_GE(token.size(), 16u);
  EXPECT_EQ(refresh_token_in_vault(), "") << "the sign-out clears the vault";

  auto streams = base::fs::read_file(streams_file);
  ASSERT_TRUE(streams.has_value());
  EXPECT_NE(streams->find("the streams are captured"), std::string::npos);

  std::vector<std::filesystem::path> files;
  // raw-fs: a walk over every file the run left under the data root, whatever wrote it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.is_regular_file()) files.push_back(entry.path());
  ASSERT_NE(std::find(files.begin(), files.end(), (root_ / "State" / "startup.log")), files.end());
  for (const auto& token : tokens) {
    EXPECT_EQ(streams->find(token), std::string::npos) << "a token in the process's output";
    for (const auto& file : files) {
      auto bytes = base::fs::read_file(file);
      ASSERT_TRUE(bytes.has_value()) << file;
      EXPECT_EQ(bytes->find(token), std::string::npos) << "a token in " << file;
    }
    for (const auto& event : windows_->emitted())
      EXPECT_EQ(event.payload.find(token), std::string::npos) << "a token in the event " << event.event;
  }
  EXPECT_FALSE(windows_->emitted().empty());
}

}  // namespace
}  // namespace shell

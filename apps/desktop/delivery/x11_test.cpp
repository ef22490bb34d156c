// The real X11 layers on a display the test wrapper starts (Xvfb with openbox): the lazily offered
// clipboard read by xclip, the change count moved by another owner, and a delivery that pastes into
// a GTK text entry of another process and leaves the previous clipboard in place afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "apps/desktop/delivery/clipboard.h"
#include "apps/desktop/delivery/paste.h"
#include "platform/clipboard/clipboard_x11.h"
#include "platform/frontmost/frontmost_x11.h"
#include "platform/paste/paste_x11.h"

namespace shell::delivery {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Another owner takes the clipboard: xclip stays in the background serving it until it loses it.
void copy_with_xclip(const std::string& text) {
  ASSERT_EQ(std::system(("printf %s '" + text + "' | xclip -selection clipboard -i").c_str()), 0);
  // xclip takes the selection from the process it leaves behind, possibly after the command has
  // returned: wait (bounded) until a read is answered by it.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (run("xclip -selection clipboard -o") == text) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "xclip never took the clipboard";
}

// The GTK entry program, its output lines read on a thread of their own with their arrival times.
class Target {
 public:
  Target() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(PZ_TEXT_ENTRY_TARGET), nullptr};
    if (posix_spawn(&pid_, PZ_TEXT_ENTRY_TARGET, &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    pipe_ = ::fdopen(out[0], "r");
    reader_ = std::jthread([this] {
      char line[65536];
      while (pipe_ && std::fgets(line, sizeof line, pipe_)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard lock(mutex_);
        lines_.emplace_back(std::move(text), Clock::now());
        changed_.notify_all();
      }
    });
  }
  ~Target() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    reader_.join();
    if (pipe_) ::pclose(pipe_);
  }
  // The arrival of a line equal to `text`, waiting up to `wait`.
  std::optional<Clock::time_point> wait_line(const std::string& text, std::chrono::milliseconds wait = 10s) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> at;
    changed_.wait_for(lock, wait, [&] {
      for (const auto& [line, when] : lines_)
        if (line == text) at = when;
      return at.has_value();
    });
    return at;
  }

 private:
  pid_t pid_ = 0;
  FILE* pipe_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Clock::time_point>> lines_;
  std::jthread reader_;
};

class DeliveryX11 : public testing::Test {
 protected:
  void SetUp() override {
    auto board = platform::clipboard::x11_clipboard();
    auto apps = platform::frontmost::x11_frontmost();
    auto keys = platform::paste::x11_paste();
    ASSERT_TRUE(board && apps && keys);
    board_ = *board;
    apps_ = *apps;
    keys_ = *keys;
    hooks_.wanted = [] { return true; };
    hooks_.superseded = [] { return false; };
    hooks_.extended_wait = [] { return false; };
    hooks_.prompt_release = [] {};
    hooks_.replacement_valid = [] { return true; };
    hooks_.stage = [](std::string_view) {};
  }
  // The entry program's identity once the window manager has put it in front.
  std::optional<platform::frontmost::Target> wait_front(Target& target) {
    if (!target.wait_line("ready")) return std::nullopt;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      if (auto front = apps_->foreground(); front && apps_->display_name(*front) == "text_entry_targ") return front;
      std::this_thread::sleep_for(10ms);  // polling the window manager, not synchronising threads
    }
    return std::nullopt;
  }
  std::expected<Outcome, std::string> deliver_text(std::optional<platform::frontmost::Target> target,
                                                   const std::string& text, bool preserve) {
    Desktop desktop{*board_, *apps_, *keys_, *base::system_clock(), static_cast<std::int32_t>(::getpid())};
    return deliver(desktop, target, text, preserve, false, hooks_);
  }

  std::shared_ptr<platform::clipboard::Clipboard> board_;
  std::shared_ptr<platform::frontmost::Frontmost> apps_;
  std::shared_ptr<platform::paste::Paste> keys_;
  Hooks hooks_;
};

TEST_F(DeliveryX11, XclipReadsTheLazyClipboardAndTheReadIsSeen) {
  auto published = clipboard::publish(*board_, "lazy words", board_->change_count(), true);
  ASSERT_TRUE(published.has_value());
  EXPECT_FALSE(published->served->load());
  const auto targets = run("xclip -selection clipboard -o -t TARGETS");
  EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos) << targets;
  EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_EQ(run("xclip -selection clipboard -o"), "lazy words");
  EXPECT_TRUE(published->served->load());
  EXPECT_EQ(board_->change_count(), published->change_count);  // a read changes nothing
}

TEST_F(DeliveryX11, AnotherOwnerMovesTheCountAndIsSavedAndRestored) {
  const auto [ok, count] = clipboard::write(*board_, "ours", false);
  ASSERT_TRUE(ok);
  copy_with_xclip("theirs");
  EXPECT_GT(board_->change_count(), count);
  EXPECT_FALSE(clipboard::restore(*board_, clipboard::Snapshot{{{"UTF8_STRING", "stale"}}}, count));
  auto saved = clipboard::snapshot(*board_);
  ASSERT_TRUE(saved.has_value());
  auto utf8 = std::find_if(saved->pairs.begin(), saved->pairs.end(), [](auto& p) { return p.first == "UTF8_STRING"; });
  ASSERT_NE(utf8, saved->pairs.end());
  EXPECT_EQ(utf8->second, "theirs");
  ASSERT_TRUE(clipboard::write(*board_, "ours again", false).first);
  EXPECT_TRUE(clipboard::restore(*board_, *saved, board_->change_count()));
  EXPECT_EQ(run("xclip -selection clipboard -o"), "theirs");
}

TEST_F(DeliveryX11, PastesIntoAnotherProcessAndPutsThePreviousClipboardBack) {
  copy_with_xclip("before dictation");
  Target target;
  auto front = wait_front(target);
  ASSERT_TRUE(front.has_value()) << "the entry program never came to the front";
  auto outcome = deliver_text(front, "hello from dictation", true);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->pasted) << outcome->message;
  EXPECT_TRUE(target.wait_line("text hello from dictation").has_value());
  EXPECT_EQ(run("xclip -selection clipboard -o"), "before dictation");
}

// The time from the delivery call to the text in the other process's entry, over 50 deliveries.
TEST_F(DeliveryX11, FiftyDeliveriesTiming) {
  Target target;
  auto front = wait_front(target);
  ASSERT_TRUE(front.has_value());
  std::vector<double> ms;
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const std::string words = "w" + std::to_string(i) + " ";
    expected += words;
    const auto began = Clock::now();
    auto outcome = deliver_text(front, words, false);
    ASSERT_TRUE(outcome.has_value() && outcome->pasted) << i;
    auto arrived = target.wait_line("text " + expected);
    ASSERT_TRUE(arrived.has_value()) << i;
    ms.push_back(std::chrono::duration<double, std::milli>(*arrived - began).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("delivery to entry text: p50 %.2f ms, p95 %.2f ms, max %.2f ms over %zu deliveries\n", ms[ms.size() / 2],
              ms[ms.size() * 95 / 100], ms.back(), ms.size());
}

}  // namespace
}  // namespace shell::delivery

// The AT-SPI2 layer against another process's GTK text entry on the accessibility bus of a display
// the test wrapper starts: the selection and its range, an empty selection, a password field, a
// peer that stops answering, and calls made while a main loop reads the process's own AT-SPI
// connection, as in the application.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atspi/atspi.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/accessibility/accessibility_atspi.h"

namespace platform::accessibility {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The entry program (see its usage), stopped and reaped at the end.
class Entry {
 public:
  explicit Entry(std::vector<std::string> args) : args_(std::move(args)) {
    std::vector<char*> argv{const_cast<char*>(PZ_TEXT_ENTRY_TARGET)};
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, PZ_TEXT_ENTRY_TARGET, &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Entry() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // Its "ready" line arrived within 20 s: the window has the focus and the entry is set up.
  bool ready() {
    std::string seen;
    const auto deadline = Clock::now() + 20s;
    while (pid_ > 0 && seen.find("ready\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd fd{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[256];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return pid_ > 0;
  }
  pid_t pid() const { return pid_; }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = 0;
  int out_ = -1;
};

class AtspiTest : public testing::Test {
 protected:
  std::shared_ptr<AtspiAccessibility> ax_ = AtspiAccessibility::connect();
};

TEST_F(AtspiTest, ReadsTheSelectionOfAnotherProcessesFocusedEntry) {
  // Offsets count characters, so the selection ends inside the multi-byte text where it should.
  Entry entry({"select", "Grüße an alle", "0", "5"});
  ASSERT_TRUE(entry.ready());
  EXPECT_TRUE(ax_->trusted());
  auto element = ax_->focused_element(entry.pid());
  ASSERT_TRUE(element.has_value()) << element.error();
  EXPECT_FALSE(ax_->secure_text(*element));
  EXPECT_FALSE(secure_field(*ax_, entry.pid()));
  auto text = ax_->selected_text(*element);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "Grüße");
  auto range = ax_->selected_range(*element);
  ASSERT_TRUE(range.has_value()) << range.error();
  EXPECT_EQ(*range, (Range{0, 5}));
  // Asked again, the focused element is the same element: what the check before replacing a
  // selection compares.
  auto again = ax_->focused_element(entry.pid());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *element);
}

TEST_F(AtspiTest, NothingSelectedIsAnEmptyTextAtTheCaret) {
  Entry entry({"select", "no selection here", "3", "3"});
  ASSERT_TRUE(entry.ready());
  auto element = ax_->focused_element(entry.pid());
  ASSERT_TRUE(element.has_value()) << element.error();
  EXPECT_EQ(ax_->selected_text(*element), std::string());
  EXPECT_EQ(ax_->selected_range(*element), (Range{3, 0}));
}

TEST_F(AtspiTest, APasswordEntryIsASecureField) {
  Entry entry({"password", "hunter2"});
  ASSERT_TRUE(entry.ready());
  EXPECT_TRUE(secure_field(*ax_, entry.pid()));
}

TEST_F(AtspiTest, AProcessNotOnTheBusHasNoApplication) {
  EXPECT_EQ(ax_->focused_element(::getpid()), std::unexpected(std::string(kNoApplication)));
}

TEST_F(AtspiTest, APeerThatStopsAnsweringIsGivenUpOnAfterTheTimeOut) {
  Entry entry({"select", "frozen words", "0", "6"});
  ASSERT_TRUE(entry.ready());
  auto element = ax_->focused_element(entry.pid());
  ASSERT_TRUE(element.has_value()) << element.error();
  ASSERT_EQ(::kill(entry.pid(), SIGSTOP), 0);

  auto began = Clock::now();
  auto text = ax_->selected_text(*element);
  const auto read_took = Clock::now() - began;
  EXPECT_FALSE(text.has_value());
  began = Clock::now();
  auto focused = ax_->focused_element(entry.pid());
  const auto lookup_took = Clock::now() - began;
  EXPECT_FALSE(focused.has_value());
  // Each request to the peer waits at most 0.5 s: the read is one request, the lookup two (about
  // 0.5 s and 1 s on a quiet machine). What must hold on a busy one too is that both give up inside
  // the context reader's 5 s wait for its worker, far short of D-Bus's own 25 s default.
  EXPECT_LT(read_took, 5s);
  EXPECT_LT(lookup_took, 5s);
}

// In the application GTK's accessibility bridge keeps the process's AT-SPI connection on the main
// loop. A layer sharing that connection waited its whole 0.5 s time-out whenever the main loop read
// a reply first; before a paste that was one dictation in two.
TEST_F(AtspiTest, CallsFromAnotherThreadAreNotHeldUpByTheMainLoop) {
  Entry entry({"select", "quick words", "0", "5"});
  ASSERT_TRUE(entry.ready());
  atspi_init();
  // A busy main loop, as the application's is while a dictation ends: it reads whatever arrives.
  std::jthread main_loop([](std::stop_token stop) {
    while (!stop.stop_requested()) g_main_context_iteration(nullptr, FALSE);
  });
  int slow = 0;
  for (int i = 0; i < 40; ++i) {
    const auto began = Clock::now();
    EXPECT_FALSE(secure_field(*ax_, entry.pid()));
    if (Clock::now() - began >= 450ms) ++slow;
  }
  main_loop.request_stop();
  main_loop.join();
  // A call to a peer that answers takes milliseconds; one over 0.45 s is let pass for a loaded machine.
  EXPECT_LE(slow, 1);
}

}  // namespace
}  // namespace platform::accessibility

// The application's handle on its window shell, over the in-memory shell: calls reach the shell while
// it is open, and once the owner has closed the handle every copy of it is refused, so a task that
// outlives the windows does nothing instead of reaching a shell that is gone.
#include "platform/shell/shell_handle.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/shell/window_shell_fake.h"

namespace platform::shell {
namespace {

class ShellHandleTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_->create_window({"main", "index.html", "main"}).has_value()); }

  std::unique_ptr<FakeWindowShell> shell_ = std::make_unique<FakeWindowShell>(Callbacks{}, "fake://");
  ShellHandle handle_{*shell_};
};

TEST_F(ShellHandleTest, CallsReachTheShellFromAnyThreadWhileOpen) {
  EXPECT_FALSE(handle_.closed());
  std::jthread([handle = handle_] {
    EXPECT_TRUE(handle.emit("main", "quillo-test", "{}"));
    EXPECT_TRUE(handle.evaluate("main", "1"));
    EXPECT_EQ(handle.current_url("main"), "fake://index.html");
  }).join();
  ASSERT_EQ(shell_->emitted().size(), 1u);
  EXPECT_EQ(shell_->emitted()[0].event, "quillo-test");
  int ran = 0;
  ASSERT_TRUE(handle_.post([&] { ++ran; }));
  handle_.hide("main");
  EXPECT_EQ(handle_.is_visible("main"), false);
  handle_.show("main");
  EXPECT_EQ(handle_.is_visible("main"), true);
  EXPECT_EQ(shell_->run_posted(), 1u);
  EXPECT_EQ(ran, 1);
}

TEST_F(ShellHandleTest, EveryCopyIsRefusedOnceClosedAndWhatWasQueuedIsDropped) {
  const ShellHandle copy = handle_;  // as a timer or a pool task holds one
  auto captured = std::make_shared<int>(0);
  std::weak_ptr<int> watch = captured;
  ASSERT_TRUE(copy.post([captured = std::move(captured)] { ++*captured; }));
  handle_.close();
  handle_.close();  // idempotent
  shell_.reset();   // what the owner does next; the copies must not reach it

  for (const ShellHandle* h : std::initializer_list<const ShellHandle*>{&handle_, &copy}) {
    EXPECT_TRUE(h->closed());
    EXPECT_FALSE(h->post([] { ADD_FAILURE() << "ran after close"; }));
    EXPECT_FALSE(h->emit("main", "quillo-test", "{}"));
    EXPECT_FALSE(h->evaluate("main", "1"));
    EXPECT_EQ(h->current_url("main"), std::nullopt);
    EXPECT_FALSE(h->create_window({"other", "index.html", "other"}).has_value());
    EXPECT_EQ(h->window_frame("main"), std::nullopt);
    EXPECT_EQ(h->is_visible("main"), std::nullopt);
    EXPECT_EQ(h->has_focus("main"), std::nullopt);
    h->show("main");
    h->exit(3);
  }
  std::jthread([copy] {
    EXPECT_FALSE(copy.emit("main", "quillo-test", "{}"));
    EXPECT_FALSE(copy.post([] { ADD_FAILURE() << "ran after close"; }));
  }).join();
  EXPECT_TRUE(watch.expired());  // dropped unrun with the shell's queue
}

TEST(ShellHandle, AHandleOnNoShellRefusesEverything) {
  const ShellHandle none;
  EXPECT_TRUE(none.closed());
  EXPECT_FALSE(none.post([] { ADD_FAILURE() << "ran without a shell"; }));
  EXPECT_FALSE(none.emit("main", "quillo-test", "{}"));
  EXPECT_EQ(none.current_url("main"), std::nullopt);
  none.close();
}

}  // namespace
}  // namespace platform::shell

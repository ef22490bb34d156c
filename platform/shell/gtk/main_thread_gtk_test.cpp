// The main-thread handle of the GTK shell, on a display of its own (with_display.sh): tasks posted
// from another thread run on the GTK loop, and once the shell is gone what was queued does nothing
// when the loop gets to it and new posts are refused.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "platform/shell/gtk/test_shell_gtk.h"

namespace platform::shell {
namespace {

using namespace std::chrono_literals;

TEST(GtkMainThread, PostsRunOnTheLoopAndNothingRunsOnceTheShellIsGone) {
  testing::TestShell made("com.pellwick.dictate.test.main-thread");
  ASSERT_TRUE(made.shell) << made.error;
  std::unique_ptr<WindowShell>& shell = made.shell;
  ASSERT_TRUE(shell);
  MainThread main = shell->main_thread();
  EXPECT_TRUE(main.is_current());

  bool on_loop = false;
  std::expected<void, PostRefused> waited = std::unexpected(PostRefused::closed);
  std::jthread pool([&] {
    EXPECT_FALSE(main.is_current());
    waited = main.post_and_wait([&] { on_loop = main.is_current(); }, base::system_clock()->now() + 60s);
    shell->exit(7);
  });
  EXPECT_EQ(shell->run(), 7);
  pool.join();
  EXPECT_TRUE(waited.has_value());
  EXPECT_TRUE(on_loop);

  std::atomic<int> late{0};
  ASSERT_TRUE(main.post([&] { ++late; }));
  shell->emit("", "quillo-test", "{}");  // captures the shell: must not run once it is gone
  shell.reset();
  EXPECT_TRUE(main.closed());
  EXPECT_FALSE(main.post([&] { ++late; }));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace platform::shell

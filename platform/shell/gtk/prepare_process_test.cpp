/*
 * Runs prepare_gtk_process on made-up device folders and checks what it leaves in one environment
 * variable, which the steps share, so their order matters.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"
#include "platform/shell/gtk/window_shell_gtk.h"

namespace platform::shell {
namespace {

// Composited layers are turned off only where OpenGL would be software, and never over the user's
// own choice.
TEST(PrepareGtkProcess, TurnsCompositingOffOnlyWithoutARenderNodeAndKeepsTheUsersChoice) {
  base::testing::TempDir dir;
  const auto with_gpu = dir / "with-gpu";
  const auto without_gpu = dir / "without-gpu";
  std::filesystem::create_directories(with_gpu);
  std::filesystem::create_directories(without_gpu);
  // Plain empty files suffice: the two folders differ only in the entry's name.
  ASSERT_TRUE(base::fs::write_file_atomically(with_gpu / "renderD128", ""));
  ASSERT_TRUE(base::fs::write_file_atomically(without_gpu / "card0", ""));
  const char* variable = "WEBKIT_DISABLE_COMPOSITING_MODE";

  g_unsetenv(variable);
  prepare_gtk_process(with_gpu);
  EXPECT_EQ(g_getenv(variable), nullptr);
  // The variable is still unset here, so the "1" comes from this call.
  prepare_gtk_process(dir / "missing");
  EXPECT_STREQ(g_getenv(variable), "1");

  // Without this, the "1" left above would satisfy the next check.
  g_unsetenv(variable);
  prepare_gtk_process(without_gpu);
  EXPECT_STREQ(g_getenv(variable), "1");

  // "0" differs from the "1" written above, so an overwrite would show.
  g_setenv(variable, "0", TRUE);
  prepare_gtk_process(without_gpu);
  EXPECT_STREQ(g_getenv(variable), "0");
  g_unsetenv(variable);
}

}  // namespace
}  // namespace platform::shell

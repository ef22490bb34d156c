// Before Xlib: its macros (None, Bool) would rename what the test framework declares.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/x11/errors.h"

namespace platform::x11 {
namespace {

std::atomic<int> g_process_wide{0};

// A request that fails: mapping a window that does not exist.
void fail_once(Display* display) {
  XMapWindow(display, 0x1fffffe);
  XSync(display, False);
}

// A toolkit that takes the process-wide handler after the trap was set (as GTK does) must not take
// the trapped connection's errors with it; an untrapped connection's errors still go to it.
TEST(X11Errors, ATrappedConnectionCountsItsOwnErrorsWhoeverOwnsTheProcessWideHandler) {
  Display* trapped = XOpenDisplay(nullptr);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(trapped, nullptr);
  ASSERT_NE(other, nullptr);
  trap_errors(trapped);
  const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) {
    ++g_process_wide;
    return 0;
  });

  fail_once(trapped);
  fail_once(trapped);
  EXPECT_EQ(take_errors(trapped), 2);
  EXPECT_EQ(take_errors(trapped), 0);  // taken once
  fail_once(other);
  EXPECT_EQ(g_process_wide.load(), 1);
  EXPECT_EQ(take_errors(other), 0);

  release_errors(trapped);
  fail_once(trapped);  // released: the process-wide handler has it again
  EXPECT_EQ(g_process_wide.load(), 2);
  EXPECT_EQ(take_errors(trapped), 0);

  XSetErrorHandler(before);
  XCloseDisplay(other);
  XCloseDisplay(trapped);
}

}  // namespace
}  // namespace platform::x11

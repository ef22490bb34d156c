// The X11 hotkeys against a real X server (the test wrapper starts one): a combination another
// client holds is refused with an X error on our connection, which the shared error trap counts
// instead of ending the process; a free one delivers its press and release typed through XTest.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/keys/global_shortcuts_x11.h"

namespace platform::keys {
namespace {

using namespace std::chrono_literals;

constexpr Hotkey kF7{kControl | kShift, 118};
constexpr Hotkey kF8{kControl | kShift, 119};

struct Seen {
  Hotkey hotkey;
  bool pressed;
  friend bool operator==(const Seen&, const Seen&) = default;
};

class Recorder {
 public:
  GlobalShortcuts::Handler handler() {
    return [this](const Hotkey& hotkey, bool pressed) {
      std::lock_guard lock(mutex_);
      seen_.push_back({hotkey, pressed});
      changed_.notify_all();
    };
  }
  // Everything seen once `count` events have arrived, or what arrived within 10 s.
  std::vector<Seen> wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

void type(const char* keys) {
  ASSERT_EQ(std::system((std::string("xdotool key --clearmodifiers ") + keys).c_str()), 0);
}

TEST(GlobalShortcutsX11, ACombinationAnotherClientHoldsIsRefusedUntilItLetsGo) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode f8 = XKeysymToKeycode(other, XK_F8);
  XGrabKey(other, f8, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  Recorder recorder;
  auto hotkeys = x11_global_shortcuts(recorder.handler());
  ASSERT_TRUE(hotkeys.has_value()) << hotkeys.error();
  auto refused = (*hotkeys)->register_hotkey(kF8);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "The combination is held by another application.");

  XUngrabKey(other, f8, ControlMask | ShiftMask, DefaultRootWindow(other));
  XSync(other, False);
  XCloseDisplay(other);
  // The refused attempt gave back what it had taken, and the errors it counted are not carried
  // into the next registration.
  auto taken = (*hotkeys)->register_hotkey(kF8);
  EXPECT_TRUE(taken.has_value()) << taken.error();
}

// A toolkit started after the hotkeys (GTK does so in the application) installs its own
// process-wide X error handler, which ignores errors on connections it did not open. The refusal
// must still reach the registration.
TEST(GlobalShortcutsX11, ARefusalIsSeenAfterAToolkitReplacedTheErrorHandler) {
  Recorder recorder;
  auto hotkeys = x11_global_shortcuts(recorder.handler());
  ASSERT_TRUE(hotkeys.has_value()) << hotkeys.error();
  const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode d = XKeysymToKeycode(other, XK_d);
  XGrabKey(other, d, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  auto refused = (*hotkeys)->register_hotkey(Hotkey{kControl | kAlt, 'D'});
  XCloseDisplay(other);
  XSetErrorHandler(before);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "The combination is held by another application.");
}

TEST(GlobalShortcutsX11, PressAndReleaseReachTheHandlerUntilUnregistered) {
  Recorder recorder;
  auto hotkeys = x11_global_shortcuts(recorder.handler());
  ASSERT_TRUE(hotkeys.has_value()) << hotkeys.error();
  ASSERT_TRUE((*hotkeys)->register_hotkey(kF8).has_value());
  type("ctrl+shift+F8");
  EXPECT_EQ(recorder.wait(2), (std::vector<Seen>{{kF8, true}, {kF8, false}}));

  (*hotkeys)->unregister(kF8);
  ASSERT_TRUE((*hotkeys)->register_hotkey(kF7).has_value());
  // F7 arrives after F8 was typed, so F8 would have arrived first had it still been taken.
  type("ctrl+shift+F8 ctrl+shift+F7");
  EXPECT_EQ(recorder.wait(4), (std::vector<Seen>{{kF8, true}, {kF8, false}, {kF7, true}, {kF7, false}}));
}

}  // namespace
}  // namespace platform::keys

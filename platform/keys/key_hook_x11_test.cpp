// The X11 keyboard watch against a real X server (the test wrapper starts one): keys typed through
// XTest reach the pump, and a pump ends only for keys, a wake or a stop, never by itself, so that an
// idle keyboard costs the program no wake-up.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/keysym.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/keys/key_hook_x11.h"

namespace platform::keys {
namespace {

using namespace std::chrono_literals;

TEST(KeyHookX11, APumpEndsForKeysAWakeOrAStopAndNothingElse) {
  auto hook = x11_key_hook();
  ASSERT_TRUE(hook->available());
  auto opened = hook->open();
  ASSERT_TRUE(opened.has_value()) << opened.error();
  KeyTap& tap = **opened;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<KeyEvent> seen;
  int pumps_ended = 0;
  auto wait_for = [&](auto done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, done);
  };
  std::jthread pumping([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const bool kept = tap.pump(stop, [&](const KeyEvent& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e);
      });
      std::lock_guard lock(mutex);
      ++pumps_ended;
      changed.notify_all();
      if (!kept) return;
    }
  });

  // Nothing typed, nobody waking: the pump is still waiting. One that looked every 100 ms would
  // have ended twice by now.
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(pumps_ended, 0);
  }
  tap.wake();
  EXPECT_TRUE(wait_for([&] { return pumps_ended >= 1; }));

  ASSERT_EQ(std::system("xdotool key F9"), 0);
  EXPECT_TRUE(wait_for([&] { return seen.size() >= 2; }));
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].keysym, static_cast<std::uint32_t>(XK_F9));
    EXPECT_TRUE(seen[0].down);
    EXPECT_EQ(seen[1].keysym, static_cast<std::uint32_t>(XK_F9));
    EXPECT_FALSE(seen[1].down);
  }

  // A stop ends the pump in progress: the join returns (and the test's time-out says when not).
  pumping.request_stop();
  pumping.join();
}

}  // namespace
}  // namespace platform::keys

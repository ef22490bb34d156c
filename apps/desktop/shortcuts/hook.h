// The key hook: watches the whole keyboard for the recording chord and the cancel chord, turns each
// into press and release edges on its tap thread and hands them over a channel to its consumer
// thread, which calls the application's edge function. While the settings page records a new
// shortcut it reports fn presses instead. The tap thread pauses while the application is quitting
// and watches again if the quit is abandoned; both threads end when the hook is dropped.
//
// configure, reset and set_capturing may be called from any thread; the callbacks run on the
// hook's threads (the edge function on the consumer thread, and on the tap thread for the release
// that ends a hold when a watch starts).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <variant>

#include "apps/desktop/shortcuts/chord_state.h"
#include "base/clock.h"
#include "base/sync/channel.h"
#include "platform/keys/key_hook.h"

namespace shortcuts {

inline constexpr auto kTapRetry = std::chrono::seconds(1);

enum class Which { recording = 0, cancel = 1 };

struct Edge {
  Which chord = Which::recording;
  bool pressed = false;
  base::Clock::Instant at;
};

// An fn press or release while a shortcut is being recorded, with the modifiers held with it.
struct FnCapture {
  bool pressed = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

struct HookCallbacks {
  // The application is quitting: the watch is closed until this turns false again.
  std::function<bool()> quitting;
  // The recording chord is held (a hold in progress).
  std::function<bool()> held;
  std::function<void(const Edge&)> edge;
  std::function<void(const FnCapture&)> fn_capture;
};

class Hook {
 public:
  // Starts the tap and consumer threads with the chords of the two texts.
  Hook(std::shared_ptr<platform::keys::KeyHook> keys, std::shared_ptr<base::Clock> clock, HookCallbacks callbacks,
       std::string_view recording, std::string_view cancel);
  ~Hook();
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  // Reads both texts (one that does not parse never matches); when either chord changed, both are
  // replaced and both chord states cleared.
  void configure(std::string_view recording, std::string_view cancel);
  // Clears both chord states: nothing latched, nothing believed held.
  void reset();
  // While set, fn presses are reported and no chord edge is produced.
  void set_capturing(bool capturing);
  // A watch is open: shortcuts reach the application through the hook.
  bool active() const { return active_.load(std::memory_order_acquire); }
  // What the application calls once `quitting` has turned true: the watch waits for keys with no
  // time-out, so it looks at the flag only when woken, and closes at once. Stays safe to call after
  // the hook is gone. Any thread; never blocks for long.
  std::function<void()> waker() const;

 private:
  // One key event as the watch delivers it, on the tap thread.
  void on_key(const platform::keys::KeyEvent& event);
  using Message = std::variant<Edge, FnCapture>;
  void tap_loop(std::stop_token stop);
  void consume(std::stop_token stop);
  void reset_locked();

  std::shared_ptr<platform::keys::KeyHook> keys_;
  std::shared_ptr<base::Clock> clock_;
  HookCallbacks callbacks_;

  std::mutex mutex_;  // the chords, their states and the held modifiers
  Chord chords_[2];
  ChordState states_[2];
  std::set<Code> modifiers_;

  // The open watch, for waker(); shared, so that a waker outlives the hook.
  struct OpenTap {
    std::mutex mutex;
    platform::keys::KeyTap* tap = nullptr;
  };
  std::shared_ptr<OpenTap> open_tap_ = std::make_shared<OpenTap>();

  std::atomic<bool> disabled_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> capturing_{false};
  base::sync::Channel<Message> channel_;
  std::jthread consumer_;
  std::jthread tap_;
};

}  // namespace shortcuts

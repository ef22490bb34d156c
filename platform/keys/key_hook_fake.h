// The in-memory key hook for tests: the test types keys (press, release), makes the system refuse or
// allow watching, and loses the open watch. A watch's pump waits without a deadline, as on a real
// display, until one of those happens or it is woken. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/keys/key_hook.h"

namespace platform::keys {

class FakeKeyHook final : public KeyHook {
 public:
  // Queues a key event for the open watch (dropped while none is open, as the system would).
  void type(KeyEvent event);
  void set_available(bool available);
  // Makes the open watch report itself lost at its next pump.
  void lose();
  // Watches opened so far, and whether one is open now.
  int opened() const;
  bool watching() const;
  // Blocks (for real, up to `timeout`) until `n` watches have been opened, or until the watch is
  // open or closed as asked.
  bool wait_opened(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_watching(bool open, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Blocks (for real, up to 10 s) until the open watch has been pumped: its user is reading keys.
  bool wait_pumped() const;

  bool available() override;
  std::expected<std::unique_ptr<KeyTap>, std::string> open() override;

 private:
  class Tap;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any cv_;
  bool available_ = true;
  bool open_ = false;
  bool lost_ = false;
  int opened_ = 0;
  bool pumped_ = false;  // the open watch has been pumped
  bool woken_ = false;   // the open watch was woken since its last pump
  std::deque<KeyEvent> queue_;
};

}  // namespace platform::keys

// The in-memory global hotkeys for tests: the test marks combinations as held by another
// application, presses and releases registered ones (the handler runs on the test's thread), and
// reads what is registered. Thread-safe.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/keys/global_shortcuts.h"

namespace platform::keys {

class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit FakeGlobalShortcuts(Handler handler = {}) : handler_(std::move(handler)) {}

  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  // Another application holds the combination: registering it fails.
  void take_elsewhere(const Hotkey& hotkey) {
    std::lock_guard lock(mutex_);
    elsewhere_.push_back(hotkey);
  }
  std::vector<Hotkey> registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
  }
  // A press or release of a registered combination; false (nothing delivered) for any other.
  bool press(const Hotkey& hotkey, bool pressed) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      if (std::find(registered_.begin(), registered_.end(), hotkey) == registered_.end()) return false;
      handler = handler_;
    }
    if (handler) handler(hotkey, pressed);
    return true;
  }

  std::expected<void, std::string> register_hotkey(const Hotkey& hotkey) override {
    std::lock_guard lock(mutex_);
    if (std::find(elsewhere_.begin(), elsewhere_.end(), hotkey) != elsewhere_.end())
      return std::unexpected(std::string("The combination is held by another application."));
    if (std::find(registered_.begin(), registered_.end(), hotkey) == registered_.end()) registered_.push_back(hotkey);
    return {};
  }
  void unregister(const Hotkey& hotkey) override {
    std::lock_guard lock(mutex_);
    std::erase(registered_, hotkey);
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<Hotkey> elsewhere_;
  std::vector<Hotkey> registered_;
};

}  // namespace platform::keys

// The tray for tests: remembers what was installed and lets the test click the icon (the callbacks
// run on the caller's thread, which plays the main thread). A failure can be planted for install.
#pragma once

#include <optional>

#include "platform/tray/tray.h"

namespace platform::tray {

class FakeTray final : public Tray {
 public:
  std::expected<void, std::string> install(const Icon& icon, Callbacks callbacks) override {
    if (failure_) return std::unexpected(*failure_);
    icon_ = icon;
    callbacks_ = std::move(callbacks);
    return {};
  }

  void set_recording(bool on) override { recording_ = on; }

  bool recording() const { return recording_; }
  void fail_install_with(std::string sentence) { failure_ = std::move(sentence); }
  const std::optional<Icon>& installed() const { return icon_; }
  void click(int x, int y) {
    if (callbacks_.activate) callbacks_.activate({x, y});
  }
  void right_click(int x, int y) {
    if (callbacks_.context_menu) callbacks_.context_menu({x, y});
  }

 private:
  std::optional<std::string> failure_;
  std::optional<Icon> icon_;
  Callbacks callbacks_;
  bool recording_ = false;
};

}  // namespace platform::tray

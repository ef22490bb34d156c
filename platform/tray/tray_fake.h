// The tray for tests: remembers the item, its latest picture and tooltip and every change made to
// them, and lets the test press and release mouse buttons on the icon (the callback runs on the
// caller's thread, which plays the main thread). A failure can be planted for install.
#pragma once

#include <optional>
#include <vector>

#include "platform/tray/tray.h"

namespace platform::tray {

class FakeTray final : public Tray {
 public:
  std::expected<void, std::string> install(const Item& item, std::function<void(const ClickEvent&)> on_click) override {
    if (failure_) return std::unexpected(*failure_);
    item_ = item;
    on_click_ = std::move(on_click);
    return {};
  }
  bool set_icon(const Image& icon) override {
    if (!item_) return false;
    item_->icon = icon;
    icons_.push_back(icon);
    return true;
  }
  bool set_tooltip(const std::string& text) override {
    if (!item_) return false;
    item_->tooltip = text;
    tooltips_.push_back(text);
    return true;
  }

  void fail_install_with(std::string sentence) { failure_ = std::move(sentence); }
  // The item as it stands now: the install's, with the later pictures and tooltips.
  const std::optional<Item>& installed() const { return item_; }
  // Every picture and tooltip set after install, in order.
  const std::vector<Image>& icons() const { return icons_; }
  const std::vector<std::string>& tooltips() const { return tooltips_; }

  // Where the host says the icon is.
  void place(Rect icon) { icon_ = icon; }
  void event(Button button, bool down, std::uint32_t time = 0) {
    if (on_click_) on_click_(ClickEvent{button, down, icon_, time});
  }
  // A press and its release.
  void click(Button button = Button::left, std::uint32_t time = 0) {
    event(button, true, time);
    event(button, false, time);
  }

 private:
  std::optional<std::string> failure_;
  std::optional<Item> item_;
  std::function<void(const ClickEvent&)> on_click_;
  std::vector<Image> icons_;
  std::vector<std::string> tooltips_;
  Rect icon_;
};

}  // namespace platform::tray

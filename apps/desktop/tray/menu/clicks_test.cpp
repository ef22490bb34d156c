#include "apps/desktop/tray/menu/clicks.h"

#include <gtest/gtest.h>

namespace shell::tray {
namespace {

constexpr ClickEvent press(Button b = Button::left) { return {b, true}; }
constexpr ClickEvent release(Button b = Button::left) { return {b, false}; }

// What the tray does with the actions: close hides the menu, pin asks for it, and the watcher's
// open shows it.
struct Menu {
  Clicks clicks;
  // The action none falls through both tests and changes nothing.
  void act(ClickAction a) {
    if (a == ClickAction::close) clicks.visible = false;
    if (a == ClickAction::pin) clicks.pin(Anchor{true, 1, 10, 20, 0, 0, 100, 100});
  }
  // Visibility changes here and not at the pin, so a test can look at the state between request
  // and opening.
  void watcher(bool woken) {
    if (clicks.take_request(woken)) clicks.visible = true;
  }
};

TEST(TrayClicks, AClickOnAClosedMenuOpensIt) {
  for (Button b : {Button::left, Button::right}) {
    Menu m;
    EXPECT_EQ(m.clicks.on_click(press(b)), ClickAction::none);
    EXPECT_EQ(m.clicks.on_click(release(b)), ClickAction::pin);
    m.act(ClickAction::pin);
    EXPECT_EQ(m.clicks.anchor(), (Anchor{true, 1, 10, 20, 0, 0, 100, 100}));
    m.watcher(true);
    EXPECT_TRUE(m.clicks.visible);
  }
}

TEST(TrayClicks, AClickOnAnOpenMenuClosesItAndDoesNotReopenIt) {
  Menu m;
  m.clicks.visible = true;
  const auto down = m.clicks.on_click(press());
  EXPECT_EQ(down, ClickAction::close);
  // The menu is hidden before the release, so the release must rely on what the press recorded,
  // not on the current visibility.
  m.act(down);
  EXPECT_FALSE(m.clicks.visible);
  EXPECT_EQ(m.clicks.on_click(release()), ClickAction::none);
  // Even a genuine wake finds no request, because the release did not pin.
  m.watcher(true);
  EXPECT_FALSE(m.clicks.visible);
  // The next click opens it again.
  EXPECT_EQ(m.clicks.on_click(press()), ClickAction::none);
  EXPECT_EQ(m.clicks.on_click(release()), ClickAction::pin);
}

TEST(TrayClicks, TheMiddleButtonDoesNothing) {
  Menu m;
  EXPECT_EQ(m.clicks.on_click(press(Button::middle)), ClickAction::none);
  EXPECT_EQ(m.clicks.on_click(release(Button::middle)), ClickAction::none);
  m.clicks.visible = true;
  EXPECT_EQ(m.clicks.on_click(press(Button::middle)), ClickAction::none);
  EXPECT_TRUE(m.clicks.visible);
}

TEST(TrayClicks, ATimerWakeLeavesTheRequestPendingForTheClicksOwnWake) {
  Menu m;
  m.clicks.on_click(press());
  m.act(m.clicks.on_click(release()));
  // An unwoken pass must not consume the request, or the wake that follows would open nothing.
  m.watcher(false);
  EXPECT_FALSE(m.clicks.visible);
  m.watcher(true);
  EXPECT_TRUE(m.clicks.visible);
  // Taken exactly once.
  EXPECT_FALSE(m.clicks.take_request(true));
}

}  // namespace
}  // namespace shell::tray

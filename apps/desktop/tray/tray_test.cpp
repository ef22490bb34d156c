#include "apps/desktop/tray/tray.h"

#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "platform/tray/tray_fake.h"

namespace shell {
namespace {

class TrayTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    app_->tray = tray_;
  }
  platform::shell::Frame menu() const { return windows_->window("tray-menu")->frame; }
  bool menu_shown() const { return windows_->window("tray-menu")->visible; }

  std::shared_ptr<platform::tray::FakeTray> tray_ = std::make_shared<platform::tray::FakeTray>();
};

TEST_F(TrayTest, ClickOpensTheMenuAtTheClickPointInsideTheWorkArea) {
  ASSERT_TRUE(tray::install(app_).has_value());
  ASSERT_TRUE(tray_->installed().has_value());

  // The in-memory screen is 1920 × 1080 and the menu window 800 × 600.
  struct Case {
    int x, y, left, top;
  };
  for (const auto& c : {Case{100, 200, 100, 200}, Case{1900, 1070, 1120, 480}, Case{-5, -5, 0, 0}}) {
    tray_->click(c.x, c.y);
    EXPECT_TRUE(menu_shown());
    EXPECT_TRUE(app_->state->tray_menu->clicks.visible.load());
    EXPECT_EQ(menu().x, c.left) << c.x;
    EXPECT_EQ(menu().y, c.top) << c.y;
    tray::close(*app_);
    EXPECT_FALSE(menu_shown());
    EXPECT_FALSE(app_->state->tray_menu->clicks.visible.load());
  }
  tray_->right_click(300, 40);
  EXPECT_TRUE(menu_shown());
  EXPECT_EQ(menu().x, 300);
}

TEST_F(TrayTest, MenuClosesWhenItLosesFocus) {
  ASSERT_TRUE(tray::install(app_).has_value());
  tray_->click(10, 10);
  platform::shell::WindowEvent lost;
  lost.kind = platform::shell::WindowEvent::Kind::focus_lost;
  EXPECT_FALSE(window_event(app_, "tray-menu", lost));
  EXPECT_FALSE(menu_shown());
  EXPECT_FALSE(app_->state->tray_menu->clicks.visible.load());
}

TEST_F(TrayTest, InstallFailureIsTheTraysSentence) {
  tray_->fail_install_with("The tray icon could not be shown.");
  EXPECT_EQ(tray::install(app_), std::unexpected(std::string("The tray icon could not be shown.")));
  app_->tray = nullptr;
  EXPECT_EQ(tray::install(app_), std::unexpected(std::string(tray::kNoTray)));
}

}  // namespace
}  // namespace shell

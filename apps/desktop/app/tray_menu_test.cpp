/*
 * Follows the tray menu from click to display. A click pins an anchor, opening sends the page its
 * payload, and the page answers with its measured size, which places and shows the window. The
 * tests check each step through the in-memory shell, including a measurement that arrives late,
 * one that cannot be used, and one without an anchor. Anchors and window positions are in physical
 * pixels, while the page measures in logical ones.
 */
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/tray/menu/placement.h"

namespace shell {
namespace {

class TrayMenuTest : public ShellFixture {
 protected:
  platform::shell::IpcAnswer tray_call(std::string command, std::string args = "{}") {
    return call("tray-menu", std::move(command), std::move(args));
  }
  Shell::TrayMenu& menu() { return *app_->state->tray_menu; }
  platform::shell::FakeWindowShell::Window window() const { return *windows_->window("tray-menu"); }
  // The work area (0, 50)–(3024, 1890) of a monitor at scale 2.
  void pin(std::int32_t x, std::int32_t y) { menu().clicks.pin(tray::Anchor{true, 2.0, x, y, 0, 50, 3024, 1890}); }
};

TEST_F(TrayMenuTest, OpeningSendsThePayloadAndKeepsItForThePage) {
  // Before the first opening there is no payload to hand out, and the answer is null rather than
  // an error.
  EXPECT_EQ(tray_call("tray_menu_ready").text, "null");
  pin(100, 100);
  tray::Facts facts;
  facts.phase = tray::Phase::Ready;
  open_tray_menu(*app_, facts);
  EXPECT_TRUE(menu().clicks.visible.load());
  const auto sent = windows_->emitted();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().label, "tray-menu");
  EXPECT_EQ(sent.back().event, "quillo-tray-menu");
  const auto payload = base::json::Value::parse(sent.back().payload);
  // The work area's 3024 physical pixels divided by the scale of 2.
  EXPECT_EQ(payload["max_width"], 1512.0);
  EXPECT_EQ(payload["platform"], "linux");
  EXPECT_EQ(payload["rows"][0]["label"], "Ready to dictate");
  // A page that loads later asks for the same payload.
  auto ready = tray_call("tray_menu_ready");
  ASSERT_TRUE(ready.ok) << ready.text;
  EXPECT_EQ(base::json::Value::parse(ready.text), payload);
}

TEST_F(TrayMenuTest, AMeasurementSizesPlacesAndShowsTheOpenMenu) {
  pin(3000, 50);
  open_tray_menu(*app_, tray::Facts{});
  // At scale 2 this is 632 by 800 physical pixels.
  auto answer = tray_call("tray_menu_measured", R"({"width":316,"height":400})");
  ASSERT_TRUE(answer.ok) << answer.text;
  // 632 physical pixels do not fit right of 3000: the menu flips left.
  EXPECT_EQ(window().frame.x, 2368);
  // The height does fit: 50 + 800 = 850, within the bottom edge at 1890, so the top stays at the
  // click.
  EXPECT_EQ(window().frame.y, 50);
  // The width stays logical, unlike the position: 316, not 632.
  EXPECT_EQ(window().frame.width, 316);
  EXPECT_TRUE(window().visible);
  EXPECT_GE(window().focus_requests, 1);

  // Dismissed: hidden; a late measurement still places the window but does not show it.
  ASSERT_TRUE(tray_call("tray_menu_dismiss").ok);
  EXPECT_FALSE(window().visible);
  EXPECT_FALSE(menu().clicks.visible.load());
  // Near the bottom: 1800 + 800 = 2600 runs past 1890, so the menu flips up to 1800 - 800 = 1000.
  pin(100, 1800);
  ASSERT_TRUE(tray_call("tray_menu_measured", R"({"width":316,"height":400})").ok);
  EXPECT_EQ(window().frame.y, 1000);
  EXPECT_FALSE(window().visible);
}

TEST_F(TrayMenuTest, MeasurementsThatCannotBePlacedAreRefused) {
  for (const char* args : {R"({"width":0,"height":10})", R"({"width":10,"height":-1})"})
    EXPECT_EQ(tray_call("tray_menu_measured", args).text, std::string(tray::kInvalidSize)) << args;
  // Called directly because JSON has no way to write infinity.
  EXPECT_EQ(tray_menu_measured(*app_, std::numeric_limits<double>::infinity(), 10),
            std::unexpected(std::string(tray::kInvalidSize)));
  // No monitor was found for the click: the window stays hidden (the program creates it hidden).
  windows_->hide("tray-menu");
  // Nothing was pinned in this test, so the menu opens without an anchor.
  open_tray_menu(*app_, tray::Facts{});
  EXPECT_EQ(tray_call("tray_menu_measured", R"({"width":300,"height":200})").text, std::string(tray::kNoAnchor));
  EXPECT_FALSE(window().visible);
  const auto payload = base::json::Value::parse(windows_->emitted().back().payload);
  // Without an anchor there is no work area to derive a width from; the payload falls back to this
  // width and to a scale of 1.
  EXPECT_EQ(payload["max_width"], 65535.0);
  EXPECT_EQ(payload["scale"], 1.0);
}

TEST_F(TrayMenuTest, OnlyTheTrayPageMayCall) {
  // The size is a valid one, so the refusal can only come from the calling window.
  for (const char* command : {"tray_menu_ready", "tray_menu_measured", "tray_menu_dismiss"})
    EXPECT_EQ(call("main", command, R"({"width":1,"height":1})").text, security::kUntrusted) << command;
}

}  // namespace
}  // namespace shell

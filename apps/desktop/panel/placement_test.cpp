// Where the panel sits, how the main window's remembered frame is fitted onto the displays there
// are now, and which colour texts count, with the figures the behaviour is defined by.
#include <gtest/gtest.h>

#include "apps/desktop/panel/placement.h"
#include "apps/desktop/panel/window_memory.h"

namespace shell {
namespace {

using platform::shell::Frame;
using platform::shell::Monitor;
using platform::shell::Point;
using platform::shell::Rgb;
using Json = base::json::Value;

// Both rectangles of the Monitor get the same frame, so every expected figure below can be worked
// out from one rectangle.
Monitor monitor(int x, int y, int w, int h, double k = 1.0) { return Monitor{{x, y, w, h}, {x, y, w, h}, k}; }

// At scale 1.0 the panel is 112 by 44. Top and bottom centre it and keep 24 pixels from the edge:
// (1920 - 112) / 2 = 904 and 1080 - 44 - 24 = 1012. On the dense display the size takes both
// factors, 112 * 1.5 * 2 = 336 by 132, while the margin stays at 24 physical pixels: (2560 - 336)
// / 2 = 1112 and 1600 - 132 - 24 = 1444.
TEST(PanelPlacement, ThePanelsPlaceOnAMonitor) {
  const auto hd = monitor(0, 0, 1920, 1080);
  const auto retina = monitor(0, 0, 2560, 1600, 2.0);
  const auto right = monitor(1920, 0, 1920, 1080);
  // The panel fits in neither direction here, so its corner is expected on the monitor's own
  // corner instead of a centred place that would start left of it.
  const auto tiny = monitor(100, 200, 80, 30);
  struct Case {
    const char* name;
    Monitor target;
    double scale;
    std::string placement;
    // None means that no place was saved. A "remembered" placement then expects the bottom
    // figures, just as it does for a point that lies on neither monitor.
    std::optional<Point> remembered;
    Point expected;
  };
  // The target is passed apart from this list, so retina and tiny are placed although they are not
  // in it.
  const std::vector<Monitor> both{hd, right};
  const Case cases[] = {
      {"bottom", hd, 1.0, "bottom", std::nullopt, {904, 1012}},
      {"top", hd, 1.0, "top", std::nullopt, {904, 24}},
      {"scaled on a dense display", retina, 1.5, "bottom", std::nullopt, {1112, 1444}},
      // At the right-hand end of the free space of the left monitor: the same end on the right one.
      {"remembered carried over", right, 1.0, "remembered", Point{1808, 0}, {1920 + 1808, 0}},
      {"remembered in the middle", hd, 1.0, "remembered", Point{904, 518}, {904, 518}},
      {"remembered on a monitor that is gone", hd, 1.0, "remembered", Point{5000, 5000}, {904, 1012}},
      {"remembered without a place", hd, 1.0, "remembered", std::nullopt, {904, 1012}},
      {"a monitor smaller than the panel", tiny, 1.0, "bottom", std::nullopt, {100, 200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placement::panel_origin(c.target, c.scale, c.placement, c.remembered, both), c.expected) << c.name;
  }
  // Only the panel's own scale counts here, 112 * 1.5 = 168 and 44 * 1.5 = 66; a display's density
  // is not part of it.
  EXPECT_EQ(placement::logical_size(1.5), (platform::shell::Size{168, 66}));
}

// The left and top edges belong to the panel, the right edge at 100 + 112 = 212 and the bottom
// edge at 200 + 44 = 244 do not. Positions are compared unrounded, so 211.5 is on it and 99.9 is
// off.
TEST(PanelPlacement, APointIsOnThePanelInsideItsOuterFrameOnly) {
  const Frame panel{100, 200, 112, 44};
  EXPECT_TRUE(placement::holding(panel, 100, 200));
  EXPECT_TRUE(placement::holding(panel, 211.5, 243.9));
  EXPECT_FALSE(placement::holding(panel, 212, 220));
  EXPECT_FALSE(placement::holding(panel, 150, 244));
  EXPECT_FALSE(placement::holding(panel, 99.9, 220));
}

TEST(PanelTheme, ColoursOfThreeFourSixAndEightDigitsPass) {
  const Json good = {{"kind", "dark"},    {"bg", "#abc"},     {"border", "#ABCD"},      {"text", "#123456"},
                     {"text_muted", "#12345678"}, {"accent", "#fff"}, {"accent_text", "#000"}, {"surface", "#0f0f0f"},
                     {"danger", "#f00"}};
  auto text = placement::check_theme(good);
  ASSERT_TRUE(text.has_value()) << text.error();
  // Comparing the whole text fixes the key order and shows that colours keep the letter case they
  // came in.
  EXPECT_EQ(*text,
            R"({"kind":"dark","bg":"#abc","border":"#ABCD","text":"#123456","text_muted":"#12345678","accent":"#fff",)"
            R"("accent_text":"#000","surface":"#0f0f0f","danger":"#f00"})");
  // The window colour may be left out; when given it comes last. A refusal turns into an empty
  // text here, which fails the expectation without reading a missing value.
  auto with_window = good;
  with_window["window"] = "#101010";
  EXPECT_TRUE(placement::check_theme(with_window).value_or("").ends_with(R"("window":"#101010"})"));
  // A theme may also come as a plain list: the kind first, then the eight colours, without the
  // window.
  const Json array = {"light", "#abc", "#abc", "#abc", "#abc", "#abc", "#abc", "#abc", "#abc"};
  EXPECT_TRUE(placement::check_theme(array).has_value());

  // Each lambda changes its own copy of the good theme, so a row has exactly one fault. Bad
  // colours, the optional window included, give one sentence; an unknown kind or an extra key
  // gives the other.
  const std::pair<Json, std::string_view> refused[] = {
      {[&] { auto t = good; t["bg"] = "#12345"; return t; }(), placement::kInvalidThemeColour},
      {[&] { auto t = good; t["bg"] = "123456"; return t; }(), placement::kInvalidThemeColour},
      {[&] { auto t = good; t["bg"] = "red"; return t; }(), placement::kInvalidThemeColour},
      {[&] { auto t = good; t["bg"] = ""; return t; }(), placement::kInvalidThemeColour},
      {[&] { auto t = good; t["window"] = "#ggg"; return t; }(), placement::kInvalidThemeColour},
      {[&] { auto t = good; t["kind"] = "sepia"; return t; }(), placement::kInvalidTheme},
      {[&] { auto t = good; t["extra"] = "#abc"; return t; }(), placement::kInvalidTheme},
  };
  for (const auto& [theme, sentence] : refused) {
    const auto checked = placement::check_theme(theme);
    // Must stop the test on failure, since error() may be read only when there is no value.
    ASSERT_FALSE(checked.has_value()) << theme.dump();
    EXPECT_EQ(checked.error(), sentence) << theme.dump();
  }
}

TEST(WindowMemory, ColourTexts) {
  EXPECT_EQ(window_memory::colour("#abc"), (Rgb{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(window_memory::colour("#abcd"), (Rgb{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(window_memory::colour("#A0b1C2"), (Rgb{0xA0, 0xB1, 0xC2}));
  EXPECT_EQ(window_memory::colour("#A0b1C2ff"), (Rgb{0xA0, 0xB1, 0xC2}));
  // Digit counts of five, seven and zero, a missing "#", an empty text and a letter beyond f are
  // each refused.
  for (const char* no : {"#12345", "123456", "", "#", "#abg", "#1234567"}) {
    EXPECT_FALSE(window_memory::colour(no).has_value()) << no;
  }
}

// The using declarations inside this test hide the platform's Frame named at the top, so Frame
// means the remembered one here.
TEST(WindowMemory, FittingARememberedFrameOntoTheDisplays) {
  using window_memory::Display;
  using window_memory::Frame;
  // The two displays share the edge at x = 1920, which the tie below relies on.
  const Display left{1.0, 0, 0, 1920, 1080}, right{1.0, 1920, 0, 1920, 1080};
  struct Case {
    const char* name;
    Frame frame;
    std::vector<Display> displays;
    std::optional<Frame> fitted;
  };
  // A frame 400 wide at 1761 ends at 2161 and shows 1920 - 1761 = 159 and 2161 - 2002 = 159
  // columns, one short of the 160 needed. At y = -1 only 31 of the top 32 rows are visible. The
  // tie has 500 columns on either side, and its x of 1420 then moves to 1920, the start of the
  // later display.
  const Case cases[] = {
      {"100 px wide, wholly on a display", {300, 300, 100, 600}, {left}, Frame{300, 300, 760, 600}},
      {"400 px wide, 159 px on each display", {1761, 100, 400, 600}, {left, Display{1.0, 2002, 0, 1920, 1080}},
       std::nullopt},
      {"1 px above the only display", {100, -1, 1000, 800}, {left}, std::nullopt},
      {"a tie goes to the later display", {1920 - 500, 100, 1000, 700}, {left, right}, Frame{1920, 100, 1000, 700}},
      {"larger than the display shrinks", {0, 0, 3000, 2000}, {left}, Frame{0, 0, 1920, 1080}},
      {"smaller than the minimum grows", {10, 10, 300, 200}, {left}, Frame{10, 10, 760, 560}},
      {"grown at most to the display", {0, 0, 300, 200}, {Display{1.0, 0, 0, 700, 500}}, Frame{0, 0, 700, 500}},
      {"the minimum scaled by the display", {0, 0, 300, 200}, {Display{2.0, 0, 0, 3000, 2000}}, Frame{0, 0, 1520, 1120}},
  };
  for (const auto& c : cases) {
    auto fit = window_memory::restore(c.frame, c.displays);
    // Presence is compared first, so the expected frame is read only in rows that have one.
    ASSERT_EQ(fit.has_value(), c.fitted.has_value()) << c.name;
    if (fit) {
      EXPECT_EQ(fit->frame, *c.fitted) << c.name;
    }
  }
}

TEST(WindowMemory, TheFileKeepsItsOrderAndRefusesRepeatedKeys) {
  window_memory::Memory m{window_memory::Frame{-5, 7, 800, 600}, true, "#abc"};
  const auto text = window_memory::to_json(m);
  EXPECT_EQ(text, R"({"frame":{"x":-5,"y":7,"width":800,"height":600},"maximized":true,"background":"#abc"})");
  EXPECT_EQ(window_memory::from_json(text), m);
  // A text without any known key is still readable and gives the default memory, whereas the two
  // texts below give none at all.
  EXPECT_EQ(window_memory::from_json(R"({"other":1})"), window_memory::Memory{});
  EXPECT_FALSE(window_memory::from_json(R"({"maximized":true,"maximized":false})"));
  EXPECT_FALSE(window_memory::from_json(R"({"frame":{"x":1,"y":2,"width":3}})"));
}

}  // namespace
}  // namespace shell

// A window cut to its outline keeps the pixels its page paints and none of the corners around
// them: the floating panel's pill and the tray menu's rounded panel on a screen without
// translucency.
#include "platform/shell/outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace platform::shell {
namespace {

bool inside(const std::vector<Frame>& rects, int x, int y) {
  for (const auto& r : rects)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

struct Case {
  std::string what;
  Outline outline;
  Size size;
  int made_height;
  std::vector<Point> in, out;
};

TEST(Outline, KeepsThePaintedShapeAndCutsTheCorners) {
  const Outline pill{.inset = 3, .radius = 999, .scales = true};
  const Outline menu{.inset = 14, .radius = 14};
  const Case cases[] = {
      {"the pill at its made size: round ends, a full middle row, nothing in the 3 px margin", pill, {112, 44}, 44,
       {{3, 22}, {108, 22}, {56, 3}, {56, 40}, {18, 3}},
       {{0, 0}, {3, 3}, {2, 22}, {109, 22}, {56, 2}, {56, 41}, {17, 3}, {108, 40}, {111, 43}}},
      {"the pill half as big again: its margin and ends grow with it", pill, {168, 66}, 44,
       {{5, 33}, {162, 33}, {84, 5}},
       {{4, 33}, {163, 33}, {84, 4}, {6, 6}}},
      {"the menu's panel: 14 px in, corners of 14 px", menu, {316, 400}, 320,
       {{14, 200}, {301, 200}, {158, 14}, {158, 385}, {28, 14}, {18, 18}},
       {{13, 200}, {302, 200}, {158, 13}, {158, 386}, {14, 14}, {20, 14}, {1, 1}, {301, 385}, {315, 399}}},
      {"square corners: all of the inset rectangle", Outline{.inset = 2}, {10, 6}, 6, {{2, 2}, {7, 3}},
       {{1, 2}, {8, 3}, {2, 1}, {7, 4}}},
  };
  for (const auto& c : cases) {
    const auto rects = outline_rects(c.outline, c.size, c.made_height);
    for (const auto& p : c.in) EXPECT_TRUE(inside(rects, p.x, p.y)) << c.what << ": (" << p.x << ", " << p.y << ") is cut";
    for (const auto& p : c.out) EXPECT_FALSE(inside(rects, p.x, p.y)) << c.what << ": (" << p.x << ", " << p.y << ") is kept";
  }
}

TEST(Outline, RowsWithTheSameSpanAreOneRectangle) {
  // The straight sides between the corners need one rectangle, not a rectangle a row.
  const auto rects = outline_rects(Outline{.inset = 14, .radius = 14}, {316, 400}, 320);
  ASSERT_FALSE(rects.empty());
  int tallest = 0;
  for (const auto& r : rects) tallest = std::max(tallest, r.height);
  EXPECT_GE(tallest, 400 - 2 * 28);
  EXPECT_EQ(outline_rects(Outline{.inset = 2}, {10, 6}, 6), (std::vector<Frame>{{2, 2, 6, 2}}));
}

TEST(Outline, AnInsetThatLeavesNothingCutsEverything) {
  EXPECT_TRUE(outline_rects(Outline{.inset = 5, .radius = 2}, {10, 40}, 40).empty());
  EXPECT_TRUE(outline_rects(Outline{.inset = 3, .radius = 999, .scales = true}, {0, 0}, 44).empty());
}

}  // namespace
}  // namespace platform::shell

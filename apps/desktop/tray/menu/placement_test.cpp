#include "apps/desktop/tray/menu/placement.h"

#include <limits>

#include <gtest/gtest.h>

namespace shell::tray {
namespace {

// The work area (0, 50)–(3024, 1890) of a monitor at scale 2.
Anchor at(std::int32_t x, std::int32_t y) { return Anchor{true, 2.0, x, y, 0, 50, 3024, 1890}; }

TEST(TrayPlacement, OpensDownRightAndFlipsAtTheWorkAreasEdges) {
  struct Case {
    Anchor anchor;
    double width, height;
    Placement want;
  };
  const Case cases[] = {
      // 316 × 400 CSS pixels at scale 2 is 632 × 800; 3000 + 632 > 3024 flips left to 2368.
      {at(3000, 50), 316, 400, {632, 800, 2368, 50}},
      // 1800 + 800 > 1890 flips up to 1000.
      {at(100, 1800), 316, 400, {632, 800, 100, 1000}},
      // Fits as it is.
      {at(100, 100), 100, 50, {200, 100, 100, 100}},
      // Larger than the work area: sticks to its left and top edges.
      {at(3000, 1800), 2000, 1000, {4000, 2000, 0, 50}},
      // Flipped past the left edge but small enough to fit: the clamp brings it back inside.
      {Anchor{true, 1.0, 10, 60, 0, 50, 300, 400}, 295, 20, {295, 20, 0, 60}},
      // Sizes round half away from zero and are at least one pixel.
      {Anchor{true, 1.5, 0, 50, 0, 50, 3024, 1890}, 0.3, 0.2, {1, 1, 0, 50}},
      {Anchor{true, 1.0, 0, 50, 0, 50, 3024, 1890}, 10.5, 2.5, {11, 3, 0, 50}},
  };
  for (const auto& c : cases) {
    auto got = place(c.anchor, c.width, c.height);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want) << c.anchor.x << "," << c.anchor.y << " " << c.width << "×" << c.height;
  }
}

TEST(TrayPlacement, RefusesSizesThatAreNotFinitePositiveNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto [w, h] : {std::pair{0.0, 10.0}, {10.0, 0.0}, {-1.0, 10.0}, {10.0, -1.0}, {inf, 10.0}, {10.0, inf},
                      {-inf, 10.0}, {nan, 10.0}}) {
    EXPECT_EQ(place(at(0, 50), w, h), std::unexpected(std::string(kInvalidSize))) << w << "×" << h;
  }
  // The size is checked before the anchor.
  EXPECT_EQ(place(Anchor{}, 0, 10), std::unexpected(std::string(kInvalidSize)));
}

TEST(TrayPlacement, NoMonitorMeansNoAnchor) {
  EXPECT_EQ(place(Anchor{}, 300, 200), std::unexpected(std::string(kNoAnchor)));
}

TEST(TrayPlacement, HugeSizesSaturateInsteadOfOverflowing) {
  // 1e300 × 2 is far past 32 bits: it saturates, and the window sticks to the work area's corner.
  auto got = place(at(3000, 1800), 1e300, 1e300);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->width, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(got->height, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(got->x, 0);
  EXPECT_EQ(got->y, 50);
  // An anchor at the far end of the range with a saturated width: the sums stay in range.
  const auto big = std::numeric_limits<std::int32_t>::max();
  auto edge = place(Anchor{true, 1.0, big, big, big - 10, big - 10, big, big}, 1e12, 5);
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->x, big - 10);
  EXPECT_EQ(edge->y, big - 5);  // 5 high fits above the anchor
}

TEST(TrayPlacement, SaturateRoundsHalfAwayFromZeroAndClamps) {
  using L = std::numeric_limits<std::int32_t>;
  struct Case {
    double in;
    std::int32_t out;
  };
  for (const auto& c : {Case{2.5, 3}, Case{-2.5, -3}, Case{2.49, 2}, Case{1e300, L::max()}, Case{-1e300, L::min()},
                        Case{std::numeric_limits<double>::infinity(), L::max()},
                        Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{2147483647.4, L::max()},
                        Case{-2147483648.4, L::min()}})
    EXPECT_EQ(saturate(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace shell::tray

#include "apps/desktop/tray/mark/tray_mark.h"

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "base/sha256.h"

namespace tray_mark {
namespace {

struct Layout {
  std::uint32_t size, left, width, gap, tallest;
};

TEST(TrayMark, BarsFollowTheGeometryAtEverySize) {
  // Sizes past 256 draw as 256; at 36 the gap starts at 2 and shrinks to 1 so that 7 × 3 + 6 × g
  // fits the inner 30 pixels.
  for (const auto& c : {Layout{16, 1, 1, 1, 14}, Layout{36, 4, 3, 1, 30}, Layout{64, 5, 5, 3, 54},
                        Layout{256, 22, 20, 12, 216}, Layout{300, 22, 20, 12, 216}}) {
    SCOPED_TRACE(c.size);
    const auto got = bars(c.size);
    for (std::uint32_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].left, c.left + i * (c.width + c.gap)) << i;
      EXPECT_EQ(got[i].width, c.width) << i;
      EXPECT_EQ(got[i].top, (std::min<std::uint32_t>(c.size, 256) - got[i].height) / 2) << i;
    }
    EXPECT_EQ(got[3].height, c.tallest);
  }
  EXPECT_EQ(bars(36)[3], (Bar{4 + 3 * 4, 3, 3, 30}));
  // Heights round half away from zero: 0.198 × 30 = 5.94, 0.385 × 30 = 11.55.
  EXPECT_EQ(bars(36)[0].height, 6u);
  EXPECT_EQ(bars(36)[1].height, 12u);
}

TEST(TrayMark, TinySizesAreClippedNotWrapped) {
  // Below 13 pixels the row cannot fit: it starts at the left edge and the image is still size².
  EXPECT_EQ(bars(8)[0].left, 0u);
  EXPECT_EQ(draw(1, 0, true).size(), 8u * 8u * 4u);
  EXPECT_EQ(draw(12, 1, false).size(), 12u * 12u * 4u);
}

TEST(TrayMark, CoverageCountsSamplePointsInsideTheRadius) {
  EXPECT_DOUBLE_EQ(coverage(0, 0, 0.5, 2.0), 1.0);
  EXPECT_DOUBLE_EQ(coverage(10, 10, 0.5, 2.0), 0.0);
  // A pixel whose corner is the centre: a quarter disc of radius 0.5 holds 13 of the 64 points.
  EXPECT_DOUBLE_EQ(coverage(0, 0, 0.0, 0.5), 13.0 / 64.0);
}

std::uint8_t alpha(const std::vector<std::uint8_t>& image, std::uint32_t size, std::uint32_t x, std::uint32_t y) {
  return image[(y * size + x) * 4 + 3];
}

TEST(TrayMark, StatesDifferOnlyWhereTheirLookSays) {
  constexpr std::uint32_t size = 36;
  const auto plain = draw(size, 0, true);
  const auto dimmed = draw(size, 2, true);
  const auto layout = bars(size);
  // State 2: bars 2, 4 and 6 at 45 % of their alpha, the others unchanged; the colour is the same.
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::size_t at = (y * size + x) * 4;
      bool faint = false;
      for (std::size_t k : {1u, 3u, 5u})
        faint = faint || (x >= layout[k].left && x < layout[k].left + layout[k].width);
      const int expected = faint ? int(std::lround(plain[at + 3] * 0.45)) : plain[at + 3];
      EXPECT_NEAR(dimmed[at + 3], expected, 1) << x << "," << y;
      EXPECT_EQ(dimmed[at], plain[at]);
    }
  }
  // States 1 and 3 differ only in the dot's colour: same alpha everywhere, and at the dot's centre
  // the pure dot colours.
  const auto recording = draw(size, 1, false);
  const auto failed = draw(size, 3, false);
  for (std::size_t i = 3; i < recording.size(); i += 4) EXPECT_EQ(recording[i], failed[i]);
  const std::uint32_t c = size - 8;  // 0.2 × 36 = 7.2: the centre is at 28.8
  const std::size_t at = (c * size + c) * 4;
  EXPECT_EQ((std::array{recording[at], recording[at + 1], recording[at + 2], recording[at + 3]}),
            (std::array<std::uint8_t, 4>{229, 72, 77, 255}));
  EXPECT_EQ((std::array{failed[at], failed[at + 1], failed[at + 2]}), (std::array<std::uint8_t, 3>{245, 165, 36}));
  // Away from the dot the bars keep their own colour: the top of the tallest bar is solid.
  const std::size_t top = (std::size_t(layout[3].top + 2) * size + layout[3].left + 1) * 4;
  EXPECT_EQ((std::array{recording[top], recording[top + 1], recording[top + 2], recording[top + 3]}),
            (std::array<std::uint8_t, 4>{178, 91, 41, 255}));
  // Outside every bar and the dot nothing is painted: all four bytes zero.
  EXPECT_EQ(alpha(plain, size, 0, 0), 0);
  EXPECT_EQ((std::array{recording[0], recording[1], recording[2], recording[3]}), (std::array<std::uint8_t, 4>{}));
}

TEST(TrayMark, TemplateImagesAreBlackThroughout) {
  for (std::uint8_t state = 0; state < 4; ++state) {
    const auto image = draw(36, state, true);
    bool painted = false;
    for (std::size_t i = 0; i < image.size(); i += 4) {
      EXPECT_EQ(image[i] | image[i + 1] | image[i + 2], 0) << int(state);
      painted = painted || image[i + 3] != 0;
    }
    EXPECT_TRUE(painted);
  }
}

// Writes the mark magnified eight times over a checkerboard, for a person to look at.
void write_magnified(const std::vector<std::uint8_t>& image, std::uint32_t size, const std::string& name) {
  std::filesystem::create_directories(PZ_ARTIFACTS_DIR);
  GdkPixbuf* source = gdk_pixbuf_new_from_data(image.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(size), int(size),
                                               int(size * 4), nullptr, nullptr);
  GdkPixbuf* big = gdk_pixbuf_composite_color_simple(source, int(size * 8), int(size * 8), GDK_INTERP_NEAREST, 255,
                                                     8, 0xffdddddd, 0xffffffff);
  GError* error = nullptr;
  const auto path = fmt::format("{}/{}", PZ_ARTIFACTS_DIR, name);
  EXPECT_TRUE(gdk_pixbuf_save(big, path.c_str(), "png", &error, nullptr)) << (error ? error->message : path);
  if (error) g_error_free(error);
  g_object_unref(big);
  g_object_unref(source);
}

TEST(TrayMark, GoldenBytesForEveryStateAsTheTrayDrawsThem) {
  // The tray draws states 0 and 2 as template images and states 1 and 3 coloured.
  struct Golden {
    std::uint32_t size;
    std::uint8_t state;
    const char* sha256;
  };
  const Golden goldens[] = {
      {18, 0, "3b956373d8a2af4c315201b58d51055351471eec4ca59fe06af6b98bcdb527bd"},
      {18, 1, "8e41b13df7e928dd785973f01f344e5649ba0344d03ceb5b288f652141e9d105"},
      {18, 2, "e10825928f8d300a7ee4d3352f483983cbe83a0ccb0b72e175fcaa2a67ab86e8"},
      {18, 3, "47b1f481ed9d4b5fddf39c5481412f72f5b0283beaa3b73e2554aa4edacf84bd"},
      {36, 0, "abf390ea87de12414d07d1b2b2bb7cc4085d60445e1f249fa4c765d84e8dfc5e"},
      {36, 1, "63ce2aed2c5555f515f4d0a93182f0e958170994df8b7e2bc14105b66a55e42d"},
      {36, 2, "0c4745e5677dc411c6f89df53f96af0ab02cc643112ced47218344def33eaffe"},
      {36, 3, "615d5d8cdbfcc9f7cd98c4edc6788079a6970acee2c190a1efc2f63dbe42d6ac"},
  };
  for (const auto& g : goldens) {
    const bool template_image = g.state % 2 == 0;
    const auto image = draw(g.size, g.state, template_image);
    ASSERT_EQ(image.size(), std::size_t(g.size) * g.size * 4);
    base::Sha256 hash;
    hash.update(image.data(), image.size());
    EXPECT_EQ(hash.finish_hex(), g.sha256) << "size " << g.size << " state " << int(g.state);
    write_magnified(image, g.size, fmt::format("state-{}-{}px.png", g.state, g.size));
  }
}

}  // namespace
}  // namespace tray_mark

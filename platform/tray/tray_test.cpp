#include "platform/tray/tray.h"

#include <gtest/gtest.h>

namespace platform::tray {
namespace {

// Two pixels: opaque black and half-transparent black.
Image two_pixels(bool template_image) { return Image{1, {0, 0, 0, 255, 0, 0, 0, 128}, template_image}; }

TEST(TrayImage, TemplateIsPaintedInTheGivenColourKeepingAlpha) {
  const Image out = painted(two_pixels(true), 0xe7, 0xea, 0xf0);
  EXPECT_EQ(out.rgba, (std::vector<std::uint8_t>{0xe7, 0xea, 0xf0, 255, 0xe7, 0xea, 0xf0, 128}));
  EXPECT_TRUE(out.template_image);
  // A coloured picture (the red dot) is never repainted.
  EXPECT_EQ(painted(two_pixels(false), 0xe7, 0xea, 0xf0), two_pixels(false));
}

TEST(TrayImage, PixmapIsArgbInNetworkOrder) {
  const Image rgba{1, {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0xdd}, false};
  EXPECT_EQ(argb_network_order(rgba), (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xdd, 0xaa, 0xbb, 0xcc}));
}

}  // namespace
}  // namespace platform::tray

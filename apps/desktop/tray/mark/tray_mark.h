// The tray icon's mark, drawn in code at the exact pixel size the status area needs so that it
// stays sharp at every scale: seven rounded bars of a voice level meter, with a coloured dot in the
// lower right corner (states 1 and 3) or with every other bar dimmed (state 2). Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tray_mark {

// One bar of the mark in whole pixels.
struct Bar {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Bar&, const Bar&) = default;
};

// The bars for a mark of `size` pixels (clamped to 8..256). Below 13 pixels even one-pixel bars and
// gaps are wider than the image: the row then starts at the left edge and is clipped on the right.
std::array<Bar, 7> bars(std::uint32_t size);

// The fraction of pixel (x, y) within `radius` of the point (c, c), from 8 × 8 sample points.
double coverage(std::uint32_t x, std::uint32_t y, double c, double radius);

// The mark as size × size RGBA pixels (not premultiplied, rows top to bottom), size clamped to
// 8..256. Only the lowest bit of `state` draws the dot, the two lowest bits pick its colour, and
// state 2 alone dims the 2nd, 4th and 6th bars to 45 %. A template image is black throughout: the
// host recolours it.
std::vector<std::uint8_t> draw(std::uint32_t size, std::uint8_t state, bool template_image);

}  // namespace tray_mark

#include "platform/shell/outline.h"

#include <algorithm>
#include <cmath>

namespace platform::shell {

std::vector<Frame> outline_rects(const Outline& outline, Size size, int made_height) {
  const double k = outline.scales && made_height > 0 ? static_cast<double>(size.height) / made_height : 1.0;
  const double inset = outline.inset * k;
  const double left = inset, top = inset, right = size.width - inset, bottom = size.height - inset;
  std::vector<Frame> rects;
  if (right <= left || bottom <= top) return rects;
  const double r = std::clamp(outline.radius * k, 0.0, std::min(right - left, bottom - top) / 2);
  for (int y = 0; y < size.height; ++y) {
    const double cy = y + 0.5;
    if (cy <= top || cy >= bottom) continue;
    // How far into a corner's rounding the row lies, and so how far its ends are drawn in.
    const double d = cy < top + r ? top + r - cy : cy > bottom - r ? cy - (bottom - r) : 0;
    const double indent = d > 0 ? r - std::sqrt(r * r - d * d) : 0;
    // The first and one past the last pixel whose centre lies strictly between the ends.
    const int from = std::max(0, static_cast<int>(std::floor(left + indent - 0.5)) + 1);
    const int to = std::min(size.width, static_cast<int>(std::ceil(right - indent - 0.5)));
    if (to <= from) continue;
    if (!rects.empty()) {
      Frame& last = rects.back();
      if (last.x == from && last.width == to - from && last.y + last.height == y) {
        ++last.height;
        continue;
      }
    }
    rects.push_back(Frame{from, y, to - from, 1});
  }
  return rects;
}

}  // namespace platform::shell

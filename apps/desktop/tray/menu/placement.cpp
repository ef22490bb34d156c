/*
 * Converts the page's size to physical pixels and finds the window's corner: flip first, then
 * clamp to the work area.
 */
#include "apps/desktop/tray/menu/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace shell::tray {

std::int32_t saturate(double value) {
  using L = std::numeric_limits<std::int32_t>;
  if (std::isnan(value)) return 0;
  // Compared with both ends before the cast, because casting an out-of-range double is undefined.
  const double r = std::round(value);
  if (r <= double(L::min())) return L::min();
  if (r >= double(L::max())) return L::max();
  return static_cast<std::int32_t>(r);
}

std::expected<Placement, std::string> place(const Anchor& a, double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0))
    return std::unexpected(std::string(kInvalidSize));
  if (!a.monitor) return std::unexpected(std::string(kNoAnchor));
  Placement p;
  // A tiny page still gets one pixel: 0.2 at scale 1.5 is 0.3, which rounds to 0.
  p.width = std::max(saturate(width * a.scale), 1);
  p.height = std::max(saturate(height * a.scale), 1);
  // In 64 bits: a saturated size next to an anchor far out would overflow 32.
  const std::int64_t w = p.width, h = p.height;
  const std::int64_t x0 = a.x + w > a.right ? std::int64_t(a.x) - w : a.x;
  const std::int64_t y0 = a.y + h > a.bottom ? std::int64_t(a.y) - h : a.y;
  // The inner max stops the upper limit from falling below the left edge when the menu is wider
  // than the area.
  const std::int64_t x = x0 < a.left ? a.left : std::min(x0, std::max<std::int64_t>(a.left, a.right - w));
  const std::int64_t y = y0 < a.top ? a.top : std::min(y0, std::max<std::int64_t>(a.top, a.bottom - h));
  // Both lie between the work area's edges, which are 32-bit.
  p.x = static_cast<std::int32_t>(x);
  p.y = static_cast<std::int32_t>(y);
  return p;
}

}  // namespace shell::tray

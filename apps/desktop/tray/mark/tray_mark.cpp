/*
 * Lays out seven bars in whole pixels, then paints them by testing every pixel at an 8 × 8 grid of
 * sample points; the share of points inside a shape becomes its coverage and, in the end, the
 * pixel's alpha. The painter takes its bars from the layout function and passes it an already
 * clamped size, so both work at the same scale. Nothing is kept between calls.
 */
#include "apps/desktop/tray/mark/tray_mark.h"

#include <algorithm>
#include <cmath>

namespace tray_mark {
namespace {

// Fractions of the inner height, left to right. At size 36 the inner height is 30, so 0.658 gives
// 19.74, which rounds to 20 pixels.
constexpr std::array<double, 7> kHeights = {0.198, 0.385, 0.658, 1.0, 0.608, 0.368, 0.19};
constexpr int kSamples = 8;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBars{178, 91, 41};
constexpr Rgb kRecordingDot{229, 72, 77};
constexpr Rgb kFailedDot{245, 165, 36};

// Half away from zero, which std::lround does; every value rounded here is non-negative.
std::int64_t round_half_away(double v) { return std::lround(v); }

std::uint32_t clamp_size(std::uint32_t size) { return std::clamp<std::uint32_t>(size, 8, 256); }

// Only the upper end is limited, so callers must pass a non-negative value; a negative one would
// wrap in the cast.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::min<std::int64_t>(round_half_away(v), 255)); }

// Whether (px, py) lies in the bar's rounded rectangle, whose corner radius is half its smaller
// side, so that the bar's ends are semicircles.
bool inside(const Bar& bar, double px, double py) {
  const double r = std::min(bar.width, bar.height) / 2.0;
  const double x0 = bar.left + r, x1 = double(bar.left) + bar.width - r;
  const double y0 = bar.top + r, y1 = double(bar.top) + bar.height - r;
  // Distance to the rectangle left after shrinking the bar by r on each side. It is zero between
  // the two bounds, so only points near the ends are tested against the curve.
  const double dx = px < x0 ? x0 - px : (px > x1 ? px - x1 : 0.0);
  const double dy = py < y0 ? y0 - py : (py > y1 ? py - y1 : 0.0);
  return dx * dx + dy * dy <= r * r;
}

}  // namespace

std::array<Bar, 7> bars(std::uint32_t requested) {
  const std::int64_t size = clamp_size(requested);
  const std::int64_t margin = round_half_away(size * 0.08);
  const std::int64_t inner = size - 2 * margin;
  std::int64_t w = round_half_away(inner * 77.0 / 827.0);
  // Integer division gives 0 when inner is below 7, as at size 8 where it is 6, so the minimum of
  // 1 keeps the bars visible.
  w = std::max<std::int64_t>(std::min(w, inner / 7), 1);
  std::int64_t g = std::max<std::int64_t>(round_half_away(w * 48.0 / 77.0), 1);
  while (g > 1 && 7 * w + 6 * g > inner) --g;
  // Bars get thinner only once the gap is down to 1. At size 21 inner is 17 and w starts at 2: 14
  // + 6 = 20 is too wide, so w drops to 1 and the row takes 13.
  if (w > 1 && 7 * w + 6 * g > inner) {
    do {
      --w;
      g = std::min(g, std::max<std::int64_t>(round_half_away(w * 48.0 / 77.0), 1));
    } while (!(w < 2 || 7 * w + 6 * g <= inner));
  }
  // Centred on the whole size, not on the inner area; floor division, and a row wider than the
  // image starts at its left edge.
  const std::int64_t spare = size - 6 * g - 7 * w;
  // At size 8 spare is -5; a negative left would wrap in the unsigned cast below.
  const std::int64_t left = spare >= 0 ? spare / 2 : 0;
  std::array<Bar, 7> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int64_t height = std::max<std::int64_t>(round_half_away(kHeights[i] * inner), 1);
    // An odd remainder goes below the bar: height 11 in 36 leaves 12 rows above and 13 below.
    out[i] = Bar{static_cast<std::uint32_t>(left + std::int64_t(i) * (w + g)), static_cast<std::uint32_t>((size - height) / 2),
                 static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(height)};
  }
  return out;
}

double coverage(std::uint32_t x, std::uint32_t y, double c, double radius) {
  int count = 0;
  for (int i = 0; i < kSamples; ++i) {
    for (int j = 0; j < kSamples; ++j) {
      const double dx = x + (i + 0.5) / kSamples - c;
      const double dy = y + (j + 0.5) / kSamples - c;
      if (dx * dx + dy * dy <= radius * radius) ++count;
    }
  }
  return count / double(kSamples * kSamples);
}

std::vector<std::uint8_t> draw(std::uint32_t requested, std::uint8_t state, bool template_image) {
  const std::uint32_t size = clamp_size(requested);
  const auto layout = bars(size);
  const bool dot = (state & 1) != 0;
  const bool dimmed = state == 2;
  const Rgb bar_colour = template_image ? kBlack : kBars;
  const Rgb dot_colour = template_image ? kBlack : ((state & 3) == 3 ? kFailedDot : kRecordingDot);
  const double r = 0.2 * size;
  const double centre = size - r;
  // Bars are erased out to this larger radius, which leaves a clear ring of at least one pixel
  // around the dot. At size 36 r is 7.2 and cut is 9.45.
  const double cut = r + std::max(size * 0.0625, 1.0);

  std::vector<std::uint8_t> out(std::size_t(size) * size * 4, 0);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      double b = 0;
      for (std::size_t k = 0; k < layout.size(); ++k) {
        int count = 0;
        for (int i = 0; i < kSamples; ++i)
          for (int j = 0; j < kSamples; ++j)
            if (inside(layout[k], x + (i + 0.5) / kSamples, y + (j + 0.5) / kSamples)) ++count;
        const bool faint = dimmed && (k == 1 || k == 3 || k == 5);
        // Bars are at least one pixel apart and start on whole pixels, so at most one of them adds
        // to any pixel and b stays within 1.
        b += count / double(kSamples * kSamples) * (faint ? 0.45 : 1.0);
      }
      std::uint8_t* px = &out[(std::size_t(y) * size + x) * 4];
      if (!dot) {
        if (b == 0) continue;
        px[0] = channel(bar_colour.r);
        px[1] = channel(bar_colour.g);
        px[2] = channel(bar_colour.b);
        px[3] = channel(b * 255);
        continue;
      }
      const double d = coverage(x, y, centre, r);
      const double k = coverage(x, y, centre, cut);
      const double bars_left = b * (1 - k);
      // The dot is laid over what the cut leaves of the bars. With b = 1, k = 0.5 and d = 0, a is
      // 0.5 and the stored alpha 128.
      const double a = d + bars_left * (1 - d);
      // Leaves the pixel zeroed and keeps the division by a below from dividing by zero.
      if (a == 0) continue;
      // Dividing by a takes the alpha back out of the colour, as the pixels are not premultiplied.
      auto mix = [&](double bar, double spot) { return channel(((1 - d) * bars_left * bar + d * spot) / a); };
      px[0] = mix(bar_colour.r, dot_colour.r);
      px[1] = mix(bar_colour.g, dot_colour.g);
      px[2] = mix(bar_colour.b, dot_colour.b);
      px[3] = channel(a * 255);
    }
  }
  return out;
}

}  // namespace tray_mark

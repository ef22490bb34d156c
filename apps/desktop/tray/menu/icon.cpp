/*
 * Reduces a dictation phase to a small state number, turns that number into a tooltip, and works
 * out the icon's size in pixels.
 */
#include "apps/desktop/tray/menu/icon.h"

#include <algorithm>
#include <cmath>

namespace shell::tray {

std::uint8_t icon_state(Phase phase) {
  switch (phase) {
    case Phase::Opening:
    case Phase::Recording: return 1;
    case Phase::Working: return 2;
    case Phase::Failed: return 3;
    default: return 0;
  }
}

std::string_view tooltip(std::uint8_t state) {
  switch (state) {
    case 1: return "Pellwick Ziduvid \u2014 recording";
    case 2: return "Pellwick Ziduvid \u2014 transcribing";
    case 3: return "Pellwick Ziduvid \u2014 the last dictation failed";
    default: return "Pellwick Ziduvid";
  }
}

std::uint32_t icon_size(std::optional<double> primary_scale) {
  // NaN has to be caught here: it would pass through the clamp, and casting it to an integer is
  // undefined.
  if (!primary_scale || !std::isfinite(*primary_scale)) return 18;
  const double size = std::round(18 * *primary_scale);
  return static_cast<std::uint32_t>(std::clamp(size, 16.0, 64.0));
}

}  // namespace shell::tray

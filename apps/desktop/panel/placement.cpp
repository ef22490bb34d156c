/*
 * Computes panel geometry and validates themes from the arguments alone, keeping no state between
 * calls. panel_origin works in physical pixels: it sizes the panel for the target monitor, picks
 * an offset within the free space there, and uses monitor_at to find which monitor a remembered
 * point belongs to. check_theme brings both accepted input shapes into one array of slots, so a
 * single set of checks and one writer serve them both.
 */
#include "apps/desktop/panel/placement.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "apps/desktop/panel/window_memory.h"

namespace shell::placement {
namespace {

// The order matters: it gives the positions in the array form and the order of the output.
// check_theme also relies on kind being first and the optional window last.
constexpr std::array<std::string_view, 10> kThemeKeys = {"kind",   "bg",          "border",  "text",   "text_muted",
                                                         "accent", "accent_text", "surface", "danger", "window"};

bool theme_colour(const base::json::Value& v) {
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  return window_memory::colour(text).has_value();
}

struct Pixels {
  long long width, height;
};
// Halves away from zero, as std::llround does.
Pixels panel_pixels(double scale, double k) {
  return {std::llround(kPanelWidth * scale * k), std::llround(kPanelHeight * scale * k)};
}

}  // namespace

platform::shell::Size logical_size(double scale) {
  return {static_cast<int>(std::lround(kPanelWidth * scale)), static_cast<int>(std::lround(kPanelHeight * scale))};
}

std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, Point at) {
  for (const auto& m : monitors) {
    const auto& f = m.frame;
    // Right and bottom edges are exclusive, so with monitors at x 0 and 1920, each 1920 wide, x =
    // 1920 belongs only to the second.
    if (at.x >= f.x && at.x < f.x + f.width && at.y >= f.y && at.y < f.y + f.height) return m;
  }
  return std::nullopt;
}

Point panel_origin(const Monitor& target, double scale, std::string_view placement, std::optional<Point> remembered,
                   const std::vector<Monitor>& monitors) {
  const auto& t = target.frame;
  const auto [p, q] = panel_pixels(scale, target.scale);
  // Never negative, so a panel larger than the monitor starts at its top-left corner and the final
  // clamps have a valid range.
  const long long free_w = std::max(0LL, t.width - p), free_h = std::max(0LL, t.height - q);
  // Bottom centre is also the fallback when the remembered point is missing or on no monitor. At
  // scale 1 on a 1920x1080 monitor of scale 1, the offset is 904, 1012.
  long long dx = free_w / 2, dy = free_h - kEdgeMargin;
  if (placement == "top") {
    dy = kEdgeMargin;
  } else if (placement == "remembered" && remembered) {
    if (auto m = monitor_at(monitors, *remembered)) {
      const auto [p2, q2] = panel_pixels(scale, m->scale);
      // The divisor is at least 1, for a panel that fills its monitor. An offset of 904 out of
      // 1808 free gives 0.5, which becomes 1224 where 2448 is free.
      const double rx = std::clamp(static_cast<double>(remembered->x - m->frame.x) /
                                       static_cast<double>(std::max(m->frame.width - p2, 1LL)),
                                   0.0, 1.0);
      const double ry = std::clamp(static_cast<double>(remembered->y - m->frame.y) /
                                       static_cast<double>(std::max(m->frame.height - q2, 1LL)),
                                   0.0, 1.0);
      dx = std::llround(rx * static_cast<double>(free_w));
      dy = std::llround(ry * static_cast<double>(free_h));
    }
  }
  return Point{static_cast<int>(t.x + std::clamp(dx, 0LL, free_w)), static_cast<int>(t.y + std::clamp(dy, 0LL, free_h))};
}

bool holding(const Frame& outer, double px, double py) {
  return outer.x <= px && px < outer.x + outer.width && outer.y <= py && py < outer.y + outer.height;
}

std::expected<std::string, std::string> check_theme(const base::json::Value& theme) {
  std::array<std::optional<base::json::Value>, kThemeKeys.size()> values;
  if (theme.is_array()) {
    // The array form may leave out only the last entry, window.
    if (theme.size() < kThemeKeys.size() - 1 || theme.size() > kThemeKeys.size())
      return std::unexpected(std::string(kInvalidTheme));
    for (std::size_t i = 0; i < theme.size(); ++i) values[i] = theme[i];
  } else if (theme.is_object()) {
    // Repeated keys were refused by the strict reader the arguments came through.
    for (const auto& [key, value] : theme.items()) {
      auto at = std::find(kThemeKeys.begin(), kThemeKeys.end(), key);
      if (at == kThemeKeys.end()) return std::unexpected(std::string(kInvalidTheme));
      values[static_cast<std::size_t>(at - kThemeKeys.begin())] = value;
    }
  } else {
    return std::unexpected(std::string(kInvalidTheme));
  }
  if (!values[0] || (*values[0] != "light" && *values[0] != "dark")) return std::unexpected(std::string(kInvalidTheme));
  auto& window = values[kThemeKeys.size() - 1];
  // An explicit null window counts as absent; null for any other key is refused below.
  if (window && window->is_null()) window.reset();
  // A missing colour is no colour either; nothing is kept from a refused theme.
  for (std::size_t i = 1; i < kThemeKeys.size(); ++i) {
    const bool optional = i == kThemeKeys.size() - 1;
    if ((values[i] || !optional) && !(values[i] && theme_colour(*values[i])))
      return std::unexpected(std::string(kInvalidThemeColour));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < kThemeKeys.size(); ++i) {
    if (values[i]) out[std::string(kThemeKeys[i])] = values[i]->get<std::string>();
  }
  return out.dump();
}

}  // namespace shell::placement

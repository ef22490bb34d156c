// Where the tray menu window goes: the page's measured size in physical pixels, opened down and to
// the right of the icon, flipped left or up when it would leave the work area, and kept inside the
// work area whenever it fits. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace shell::tray {

inline constexpr std::string_view kInvalidSize = "Invalid menu size.";
inline constexpr std::string_view kNoAnchor = "The tray menu has no anchor.";

// Where the menu is to open, in physical screen pixels.
struct Anchor {
  bool monitor = false;  // a monitor was found for the click; the rest means nothing without one
  double scale = 1;
  std::int32_t x = 0, y = 0;               // the bottom-left corner of the icon
  std::int32_t left = 0, top = 0;          // the work area's top-left corner
  std::int32_t right = 0, bottom = 0;      // its far edges
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

struct Placement {
  std::int32_t width = 0, height = 0;  // physical pixels
  std::int32_t x = 0, y = 0;           // the window's outer position
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Rounds half away from zero into the 32-bit range: NaN gives 0, anything past an end that end.
std::int32_t saturate(double value);

// The window for a page of `width` × `height` CSS pixels: kInvalidSize unless both are finite and
// above 0, kNoAnchor when the click found no monitor.
std::expected<Placement, std::string> place(const Anchor& anchor, double width, double height);

}  // namespace shell::tray

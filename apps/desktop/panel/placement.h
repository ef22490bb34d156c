// Where the floating panel sits and how it is coloured: its size by the scale preference, its place
// on a monitor by the placement preference (a remembered place is kept as a proportion of the free
// space of the monitor it was on, so it carries over to another monitor), whether a point lies on
// it, and the check of the panel theme the main page sends. Pure; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/document.h"
#include "platform/shell/window_shell.h"

namespace shell::placement {

using platform::shell::Frame;
using platform::shell::Monitor;
using platform::shell::Point;

inline constexpr int kPanelWidth = 112, kPanelHeight = 44;  // logical, at scale 1
inline constexpr int kEdgeMargin = 24;                      // physical

inline constexpr std::string_view kInvalidTheme = "Invalid theme.";
inline constexpr std::string_view kInvalidThemeColour = "Invalid theme colour.";

// The panel's size in logical pixels for the scale preference.
platform::shell::Size logical_size(double scale);

// The first monitor whose area holds the point.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, Point at);

// The panel's top-left corner on `target`, in physical pixels.
Point panel_origin(const Monitor& target, double scale, std::string_view placement,
                   std::optional<Point> remembered, const std::vector<Monitor>& monitors);

// Whether the point lies in the window's outer frame.
bool holding(const Frame& outer, double px, double py);

// The theme as the main page sends it (an object, or up to ten strings in key order), checked and
// written back as a JSON object text in key order without `window` when it has none; or the
// refusal sentence.
std::expected<std::string, std::string> check_theme(const base::json::Value& theme);

}  // namespace shell::placement

// The menu payload the tray page draws: the rows of the plan, the bounds of the work area in
// logical pixels, the scale, the text direction, the key notation and the panel theme. Pure.
#pragma once

#include <optional>

#include "apps/desktop/tray/menu/facts.h"
#include "apps/desktop/tray/menu/placement.h"
#include "base/json/document.h"

namespace shell::tray {

// Bounds where the click found no monitor: the page then limits nothing.
inline constexpr double kUnbounded = 65535;

// Keys in ascending order. `theme` is the panel theme the main page published last, if any.
base::json::Value payload(const Facts& facts, const Anchor& anchor, bool reduced_motion,
                          const std::optional<base::json::Value>& theme);

}  // namespace shell::tray

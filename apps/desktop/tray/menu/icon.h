// What the tray icon shows for a dictation phase: the mark's state, whether it is a template image
// (the dotless states, which the host recolours), its tooltip, and the pixel size it is drawn at.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "apps/desktop/tray/menu/facts.h"

namespace shell::tray {

// Starting and Ready 0, Opening and Recording 1, Working 2, Failed 3.
std::uint8_t icon_state(Phase phase);
// States 0 and 2 have no dot.
constexpr bool template_image(std::uint8_t state) { return state % 2 == 0; }
std::string_view tooltip(std::uint8_t state);
// 18 logical pixels times the primary monitor's scale, rounded half away from zero and clamped to
// 16..64; 18 without a primary monitor.
std::uint32_t icon_size(std::optional<double> primary_scale);

}  // namespace shell::tray

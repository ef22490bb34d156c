// How strictly a mode's light rewrite is held to what was said: the mode records carry it and the
// polish rejection reads it, so it sits below both. Plain data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/json/codec.h"

namespace cleanup::modes::style {

enum class PolishCheck : std::uint8_t { strict, balanced, off };

}  // namespace cleanup::modes::style

template <>
struct base::json::Enum<cleanup::modes::style::PolishCheck> {
  static constexpr std::array<std::string_view, 3> names = {"strict", "balanced", "off"};
};

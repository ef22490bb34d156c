// How hard a text model is asked to think: a setting stored with custom models and chosen per
// request from the built-in table. Written as its lowercase name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json/codec.h"

namespace cleanup::provider {

enum class Reasoning : std::uint8_t { provider_default, off, minimal, low, medium, high };

// The effort word a request body carries: none for provider_default (the request states no effort),
// "none" for off, the setting's own name otherwise.
std::optional<std::string_view> effort(Reasoning reasoning);

}  // namespace cleanup::provider

template <>
struct base::json::Enum<cleanup::provider::Reasoning> {
  static constexpr std::array<std::string_view, 6> names = {"provider_default", "off", "minimal",
                                                            "low",              "medium", "high"};
};

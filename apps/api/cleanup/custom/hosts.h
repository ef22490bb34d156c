// Reading OpenRouter's endpoint list of a model into the hosts the user may pick. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "apps/api/cleanup/custom/model.h"

namespace cleanup::custom {

inline constexpr std::size_t kMaxListedHosts = 64;

// The hosts of a body whose `data.endpoints` is an array, in order, at most 64; elements without a
// valid `tag` are skipped. None when the body is not such JSON.
std::optional<std::vector<Host>> parse_endpoints(std::string_view body);

}  // namespace cleanup::custom

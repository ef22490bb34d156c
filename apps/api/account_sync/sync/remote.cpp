/*
 * Converts remote errors to and from their JSON words through one table indexed by enum value, so
 * its order must match the enumerators' order.
 */
#include "apps/api/account_sync/sync/remote.h"

#include <array>

namespace account_sync::sync {

namespace {
constexpr const auto& kNames = base::json::Enum<RemoteError>::names;
}

std::string_view error_name(RemoteError error) { return kNames[static_cast<std::size_t>(error)]; }

std::optional<RemoteError> parse_remote_error(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<RemoteError>(i);
  return std::nullopt;
}

}  // namespace account_sync::sync

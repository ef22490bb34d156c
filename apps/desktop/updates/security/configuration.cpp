/*
 * Hands out the build's compiled-in settings, turning an empty one into its own error sentence so
 * that callers never receive an empty key or template.
 */
#include "apps/desktop/updates/security/configuration.h"

#include "apps/desktop/updates/security/build_settings.h"

namespace update_security {

Result<std::string_view> trust_key() {
  if (settings::kTrustKey.empty()) return std::unexpected(std::string(kMissingTrustKey));
  return settings::kTrustKey;
}

Result<std::string_view> endpoint() {
  if (settings::kEndpoint.empty()) return std::unexpected(std::string(kMissingEndpoint));
  return settings::kEndpoint;
}

}  // namespace update_security

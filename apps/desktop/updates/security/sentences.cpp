/*
 * Builds the two update sentences that are returned as owned strings; the one about a missing
 * release has the caller's platform name spliced in unaltered.
 */
#include "apps/desktop/updates/security/sentences.h"

namespace update_security {

std::string invalid() { return "The update could not be authenticated. Check again or use a verified manual release."; }

std::string no_release_for(std::string_view platform_name) {
  return "This update feed has no release for " + std::string(platform_name) +
         ". Your installed Pellwick Ziduvid is unchanged. Try again after a compatible release is published.";
}

}  // namespace update_security

// The trust key and channel template this build was configured with (see build_settings.h.in).
// No I/O; any thread.
#pragma once

#include <string_view>

#include "apps/desktop/updates/security/sentences.h"

namespace update_security {

// The compiled-in trust key, or "Missing updater trust key." for a build configured without one.
Result<std::string_view> trust_key();
// The compiled-in channel template, or "Missing update endpoint.".
Result<std::string_view> endpoint();

}  // namespace update_security

// Which modes can run now: a Regular mode always; any other only with a text model that the
// text-model list holds as configured. Reads the list once. Blocking briefly; any thread.
#pragma once

#include <vector>

#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/cleanup/modes/records.h"

namespace cleanup::modes {

// One answer per profile, in order.
std::vector<bool> usable(const std::vector<ModeProfile>& profiles, const provider::Catalog& models);

}  // namespace cleanup::modes

// The custom text model routes: GET and PUT /api/v1/modes/custom-models (the whole list, in the
// version-one envelope) and POST /api/v1/modes/custom-models/hosts (an OpenRouter model's hosts).
// Errors are answered through the service's error answer. Handlers block; any thread.
#pragma once

#include <memory>

#include "apps/api/cleanup/custom/store.h"
#include "apps/api/http/router.h"

namespace cleanup::custom {

http::Router router(std::shared_ptr<CustomModels> store);

}  // namespace cleanup::custom

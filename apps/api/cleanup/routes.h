// The cleanup routes: POST /api/v1/jobs/{id}/cleanup starts a job's cleanup (202 with the job),
// GET /api/v1/jobs/{id}/processed shows the raw transcript after the personal dictionary, and
// GET /api/v1/cleanup/providers lists the selectable text models without opening anything.
// Failures are answered as the service's error envelope with its status and retry-after. Built
// once; serves any number of threads.
#pragma once

#include <functional>
#include <memory>

#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/cleanup/service.h"
#include "apps/api/http/router.h"

namespace cleanup {

// The cleanup service, or the error that kept it from opening; asked again at every request, so an
// opening that failed is retried.
using ResolveService = std::function<transcription::Result<std::shared_ptr<CleanupService>>()>;

http::Router router(ResolveService resolve, std::shared_ptr<const provider::Catalog> models);

}  // namespace cleanup

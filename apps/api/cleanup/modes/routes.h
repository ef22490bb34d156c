// The mode router: the catalogue routes under /api/v1/modes and the routes of the mode runs, with
// one body limit of 256 KiB for all of them. Handlers resolve the mode service per request. Built
// once; serves any number of threads.
#pragma once

#include <functional>
#include <memory>

#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/cleanup/modes/store.h"
#include "apps/api/http/router.h"

namespace cleanup::modes::routes {

inline constexpr std::uint64_t kBodyLimit = 262'144;

// The mode service of the request's service root, or the error that kept it from opening.
using Resolve = std::function<transcription::Result<std::shared_ptr<store::ModeService>>()>;
// The mode service that runs modes, opened through the pipeline on first use.
using ResolveRuns = std::function<transcription::Result<std::shared_ptr<service::ModeService>>()>;

// GET /api/v1/modes and /api/v1/modes/export (the current catalogue), PUT /api/v1/modes (a save),
// GET /api/v1/modes/providers (the text-model list, unchanged), GET /api/v1/modes/defaults (the
// built-in catalogue), and the mode-run routes: POST /api/v1/modes/preview, POST
// /api/v1/recordings/{id}/mode (bind a snapshot), GET and POST /api/v1/jobs/{id}/processing, GET
// /api/v1/jobs/{id}/live-processing. Without `runs` those answer "not_implemented". A path id that
// is not a UUID is refused with a plain-text 400; bodies are judged before the service is resolved.
http::Router routes(Resolve resolve, std::shared_ptr<const provider::Catalog> models, ResolveRuns runs = {});

}  // namespace cleanup::modes::routes

// The mode router: the catalogue routes under /api/v1/modes and the routes of the mode runs, with
// one body limit of 256 KiB for all of them. Handlers resolve the mode service per request. Built
// once; serves any number of threads.
#pragma once

#include <functional>
#include <memory>

#include "apps/api/cleanup/modes/store.h"
#include "apps/api/cleanup/provider.h"
#include "apps/api/http/router.h"

namespace cleanup::modes::routes {

inline constexpr std::uint64_t kBodyLimit = 262'144;

// The mode service of the request's service root, or the error that kept it from opening.
using Resolve = std::function<transcription::Result<std::shared_ptr<store::ModeService>>()>;

// GET /api/v1/modes and /api/v1/modes/export (the current catalogue), PUT /api/v1/modes (a save),
// GET /api/v1/modes/providers (the text-model list, unchanged), GET /api/v1/modes/defaults (the
// built-in catalogue), and the five mode-run routes, which answer "not_implemented" until the mode
// runs exist.
http::Router routes(Resolve resolve, std::shared_ptr<const provider::Catalog> models);

}  // namespace cleanup::modes::routes

// The recording router bound to a pipeline: every request resolves the pipeline anew and works on
// its recording store, asking its job store before a recording is deleted.
#pragma once

#include <memory>

#include "apps/api/http/router.h"
#include "apps/api/service.h"

namespace api {

// The service's recording routes, behind an admission read from its configuration (unscoped
// limits and QUILLO_MAX_UPLOAD_BYTES); a malformed configuration answers every request.
::http::Router recording_routes(const std::shared_ptr<Service>& service);
// Over one pipeline that is already open, behind admission by its recording store's limits and
// upload maximum (device scope).
::http::Router recording_routes(std::shared_ptr<jobs::runtime::Pipeline> pipeline);

}  // namespace api

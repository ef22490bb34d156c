// The recording router on the process-wide pipeline: every request resolves the pipeline anew
// (the given one, or the process's own, opened on first use) and works on its recording store,
// asking its job store before a recording is deleted.
#pragma once

#include <memory>

#include "apps/api/http/router.h"

namespace jobs::runtime {
class Pipeline;
}

namespace recordings {

// With a pipeline, admission follows its recording store's limits and upload maximum (device
// scope); without one, the environment's, and a malformed environment answers every request.
::http::Router routes_with_pipeline(std::shared_ptr<jobs::runtime::Pipeline> pipeline);

}  // namespace recordings

// The local text model routes: GET /api/v1/modes/local-models (the store's view), POST
// /api/v1/modes/local-models/execution (the processor preference, in the version-one envelope)
// and POST /api/v1/modes/local-models/{id}/{action} (download, cancel, verify, delete). Every
// success answers the whole view, so the page can redraw from any answer; failures go through the
// service's error answer. Handlers block; any thread.
#pragma once

#include <functional>
#include <memory>

#include "apps/api/cleanup/local_text/store.h"
#include "apps/api/http/router.h"

namespace cleanup::local_text {

struct RouteContext {
  // The service's text store, opened on first use; a failed opening is tried again next time.
  std::function<transcription::Result<std::shared_ptr<TextStore>>()> store;
  // Whether the speech side is recording now; changing model files waits for it to end.
  std::function<bool()> recording;
};

http::Router routes(RouteContext context);

}  // namespace cleanup::local_text

#include "apps/api/recording_routes.h"

#include "apps/api/jobs/runtime.h"
#include "apps/api/recordings/http.h"
#include "base/result.h"

namespace recordings {

::http::Router routes_with_pipeline(std::shared_ptr<jobs::runtime::Pipeline> pipeline) {
  Fetch fetch = [pipeline]() -> Result<Services> {
    auto selected = TRY(jobs::runtime::selected(pipeline));
    return Services{selected->recordings(),
                    [jobs = selected->jobs()](const base::Uuid& id, const std::function<Result<void>()>& remove) {
                      return jobs->delete_recording(id, remove);
                    }};
  };
  if (!pipeline) return routes_from_env(std::move(fetch));
  const auto& store = *pipeline->recordings();
  return routes(std::move(fetch), limits::admission::Admission::create(store.limits(), store.max_upload_bytes(), true));
}

}  // namespace recordings

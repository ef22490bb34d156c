/*
 * Joins the recording routes to a pipeline, reached either through the service or directly. Both
 * overloads wrap their source in the same fetch function and differ in where admission comes from.
 * The fetch function holds a shared pointer to the service or the pipeline, which keeps it alive
 * as long as the router.
 */
#include "apps/api/recording_routes.h"

#include "apps/api/http/error_response.h"
#include "apps/api/recordings/http.h"
#include "base/result.h"

namespace api {
namespace {

using PipelineResult = transcription::Result<std::shared_ptr<jobs::runtime::Pipeline>>;

// An error from `source` is returned as the fetch result by TRY, before any store is touched. The
// delete callback captures the job store itself, so it does not need the local `pipeline`
// afterwards.
recordings::Fetch fetch_from(std::function<PipelineResult()> source) {
  return [source = std::move(source)]() -> transcription::Result<recordings::Services> {
    auto pipeline = TRY(source());
    return recordings::Services{pipeline->recordings(),
                                [jobs = pipeline->jobs()](const base::Uuid& id,
                                                          const std::function<transcription::Result<void>()>& remove) {
                                  return jobs->delete_recording(id, remove);
                                }};
  };
}

}  // namespace

::http::Router recording_routes(const std::shared_ptr<Service>& service) {
  auto admission = api::admission(service->config(), service->clock());
  if (!admission) {
    ::http::Router router;
    // The error is copied into the handler, as `admission` is gone once this function returns.
    router.fallback([error = admission.error()](::http::Request&) { return ::http::response_error(error); });
    return router;
  }
  return recordings::routes(fetch_from([service] { return service->pipeline(); }), std::move(*admission));
}

::http::Router recording_routes(std::shared_ptr<jobs::runtime::Pipeline> pipeline) {
  const auto& store = *pipeline->recordings();
  auto admission =
      limits::admission::Admission::create(store.limits(), store.max_upload_bytes(),
                                           limits::admission::Concurrency::device, pipeline->clock_ptr());
  return recordings::routes(fetch_from([pipeline]() -> PipelineResult { return pipeline; }), std::move(admission));
}

}  // namespace api

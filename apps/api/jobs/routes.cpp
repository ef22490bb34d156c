/*
 * Turns HTTP calls on jobs, measurements and history into pipeline operations and JSON answers.
 * Bodies and IDs are checked before the source is asked for a pipeline, so malformed input is
 * refused without opening one. Handlers that change a job store the change first and wake the
 * worker afterwards, because a pass lists the jobs when it starts.
 */
#include "apps/api/jobs/routes.h"

#include "apps/api/jobs/batches_routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/json_body.h"
#include "apps/api/http/error_response.h"
#include "apps/api/latency/measurements.h"
#include "base/json/writer.h"

namespace jobs {

using http::invalid;
using http::response_error;

using http::Request;
using http::Response;

namespace {

std::optional<base::Uuid> job_id(const Request& request) { return base::Uuid::parse(request.param("id")); }

}  // namespace

Response submit(const Source& source, Request& request) {
  auto envelope = http::read_envelope<transcription::TranscriptionRequest>(request);
  if (!envelope) return invalid("Expected a version-one transcription request.");
  auto pipeline = source();
  if (!pipeline) return response_error(pipeline.error());
  // Sending an identical request again yields the job already stored; the same request with other
  // options is refused.
  auto job = (*pipeline)->jobs()->submit(envelope->data);
  if (!job) return response_error(job.error());
  (*pipeline)->wake();
  // The job is stored but not yet transcribed, so the client is told "accepted" and polls the job
  // by its ID.
  auto answer = http::envelope_answer(*job);
  answer.status = 202;
  return answer;
}

Response get_job(const Source& source, Request& request) {
  auto id = job_id(request);
  if (!id) return invalid("Job ID must be a UUID.");
  auto pipeline = source();
  if (!pipeline) return response_error(pipeline.error());
  auto job = (*pipeline)->jobs()->get(*id);
  if (!job) return response_error(job.error());
  return http::envelope_answer(*job);
}

Response cancel_retries(const Source& source, Request& request) {
  auto id = job_id(request);
  if (!id) return invalid("Job ID must be a UUID.");
  auto pipeline = source();
  if (!pipeline) return response_error(pipeline.error());
  // With `Cancel::yes` the `Queued` given here is not the final word: a waiting job comes back
  // failed with the cancellation error.
  auto job = (*pipeline)->jobs()->change_status(*id, transcription::job_status::Queued{}, std::nullopt, disk::Cancel::yes);
  if (!job) return response_error(job.error());
  (*pipeline)->wake();
  return http::envelope_answer(*job);
}

Response latency_export(const Source& source, Request&) {
  auto pipeline = source();
  if (!pipeline) return response_error(pipeline.error());
  return http::envelope_answer(
      latency::measurements::Export{latency::measurements::read((*pipeline)->jobs()->latency_path())});
}

Response delete_history(const Source& source, Request&) {
  auto pipeline = source();
  if (!pipeline) return response_error(pipeline.error());
  auto counts = (*pipeline)->delete_history();
  if (!counts) return response_error(counts.error());
  base::json::Value out = base::json::Value::object();
  // The pair holds recordings first and jobs second, the reverse of the order written here.
  out["deleted_jobs"] = counts->second;
  out["deleted_recordings"] = counts->first;
  return http::json_answer(200, base::json::dump(out));
}

http::Router routes(Source source) {
  http::Router router;
  // `source` is held by reference only while the routes are built; each returned handler keeps its
  // own copy, which outlives this call.
  auto bind = [&source](Response (*handler)(const Source&, Request&)) {
    return [source, handler](Request& request) { return handler(source, request); };
  };
  router.route("GET", "/api/v1/statistics/latency", bind(latency_export));
  router.route("POST", "/api/v1/transcriptions", bind(submit));
  router.route("GET", "/api/v1/jobs/{id}", bind(get_job));
  router.route("POST", "/api/v1/jobs/{id}/cancel-retries", bind(cancel_retries));
  router.route("DELETE", "/api/v1/history", bind(delete_history));
  router.merge(batches::routes(source));
  return router;
}

http::Router routes(std::shared_ptr<runtime::Pipeline> pipeline) {
  // The handlers own a share of the pipeline, so it stays open as long as the router exists.
  return routes([pipeline]() -> Result<std::shared_ptr<runtime::Pipeline>> { return pipeline; });
}

}  // namespace jobs

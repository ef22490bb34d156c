// The job routes of the local API: create a transcription job, read a job, cancel its automatic
// retries, export the latency measurements, and delete the stored history. Handlers are thin: they
// resolve the pipeline per request through the source they are bound to (its opening may fail,
// which is then the answer), call one operation and answer; every failure goes through
// `response_error`. Any thread.
#pragma once

#include <functional>
#include <memory>

#include "apps/api/http/router.h"
#include "apps/api/jobs/runtime.h"

namespace jobs {

// Resolves the pipeline a request works on.
using Source = std::function<Result<std::shared_ptr<runtime::Pipeline>>()>;

http::Response submit(const Source& source, http::Request& request);
http::Response get_job(const Source& source, http::Request& request);
http::Response cancel_retries(const Source& source, http::Request& request);
http::Response latency_export(const Source& source, http::Request& request);
http::Response delete_history(const Source& source, http::Request& request);

// The job routes, DELETE /api/v1/history and the batch routes bound to `source`.
http::Router routes(Source source);
// The same over one pipeline that is already open.
http::Router routes(std::shared_ptr<runtime::Pipeline> pipeline);

}  // namespace jobs

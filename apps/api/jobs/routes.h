// The job routes of the local API: create a transcription job, read a job, cancel its automatic
// retries, export the latency measurements, and delete the stored history. Handlers are thin: they
// resolve the pipeline per request (the state's, else the process-wide one), call one operation
// and answer; every failure goes through `response_error`. Any thread.
#pragma once

#include <memory>

#include "apps/api/http/router.h"
#include "apps/api/jobs/runtime.h"

namespace jobs {

using State = std::shared_ptr<runtime::Pipeline>;

http::Response submit(const State& state, http::Request& request);
http::Response get_job(const State& state, http::Request& request);
http::Response cancel_retries(const State& state, http::Request& request);
http::Response latency_export(const State& state, http::Request& request);
http::Response delete_history(const State& state, http::Request& request);

// The four job routes bound to `state` (batch routes join when they exist).
http::Router routes_with_pipeline(State state);
// The job routes on the process-wide pipeline, plus DELETE /api/v1/history.
http::Router routes();

}  // namespace jobs

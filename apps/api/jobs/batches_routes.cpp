/*
 * Translates HTTP requests into calls on the batch service and its results back into responses. A
 * handler stops at the first step that fails, so a bad id or body is answered before the pipeline
 * is asked for. The router built at the end binds each handler to its own copy of the pipeline
 * source.
 */
#include "apps/api/jobs/batches_routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/json_body.h"
#include "base/result.h"

namespace jobs::batches {

using http::Request;
using http::Response;
using http::response_error;

namespace {

// The service pointer is borrowed from the pipeline, so the shared pointer beside it must be kept
// for as long as the service is used.
struct Selected {
  std::shared_ptr<runtime::Pipeline> pipeline;
  BatchService* service = nullptr;
};

// jobs::Source is the callable that yields the pipeline, not the stored Source record of this
// namespace, hence the qualified name.
Result<Selected> selected(const jobs::Source& source) {
  auto pipeline = TRY(source());
  auto service = TRY(pipeline->batch_service());
  return Selected{std::move(pipeline), service};
}

// Empty when the path parameter is not a UUID; the handlers answer that with status 400.
std::optional<base::Uuid> batch_id(const Request& request) { return base::Uuid::parse(request.param("id")); }

Response bad_id() { return http::plain_text(400, "Invalid URL: batch ID must be a UUID."); }

template <class T>
Response answer(const Result<T>& result) {
  if (!result) return response_error(result.error());
  return http::envelope_answer(*result);
}

}  // namespace

Response list(const jobs::Source& source, Request&) {
  auto s = selected(source);
  if (!s) return response_error(s.error());
  return answer(s->service->list());
}

Response plan(const jobs::Source& source, Request& request) {
  auto envelope = http::read_envelope<PlanRequest>(request);
  if (!envelope) return http::rejection_answer(envelope.error());
  auto s = selected(source);
  if (!s) return response_error(s.error());
  return answer(s->service->plan(*s->pipeline, envelope->data));
}

Response delete_batch(const jobs::Source& source, Request& request) {
  auto id = batch_id(request);
  if (!id) return bad_id();
  auto s = selected(source);
  if (!s) return response_error(s.error());
  auto removed = s->service->remove(*id);
  if (!removed) return response_error(removed.error());
  // remove yields no value to wrap, so the envelope is written out here.
  return http::json_answer(200, R"({"api_version":"1","data":{"deleted":true}})");
}

Response start(const jobs::Source& source, Request& request) {
  auto id = batch_id(request);
  if (!id) return bad_id();
  auto envelope = http::read_envelope<Start>(request);
  if (!envelope) return http::rejection_answer(envelope.error());
  auto s = selected(source);
  if (!s) return response_error(s.error());
  return answer(s->service->start(*s->pipeline, *id, envelope->data.acknowledge_paid));
}

Response cancel(const jobs::Source& source, Request& request) {
  auto id = batch_id(request);
  if (!id) return bad_id();
  auto s = selected(source);
  if (!s) return response_error(s.error());
  return answer(s->service->cancel(*id));
}

http::Router routes(jobs::Source source) {
  http::Router router;
  // The outer capture by reference lasts only while routes runs. The inner lambda copies source,
  // because the handlers live on in the router after routes has returned.
  auto bind = [&source](Response (*handler)(const jobs::Source&, Request&)) {
    return [source, handler](Request& request) { return handler(source, request); };
  };
  router.route("GET", "/api/v1/batches", bind(list));
  router.route("POST", "/api/v1/batches", bind(plan));
  router.route("DELETE", "/api/v1/batches/{id}", bind(delete_batch));
  router.route("POST", "/api/v1/batches/{id}/start", bind(start));
  router.route("POST", "/api/v1/batches/{id}/cancel", bind(cancel));
  return router;
}

}  // namespace jobs::batches

/*
 * Maps HTTP requests onto the cleanup service and its results back onto answers. Each job handler
 * checks the request first, then resolves the service, then calls it, and the first failure
 * becomes the answer. The model list goes straight to the catalog instead.
 */
#include "apps/api/cleanup/routes.h"

#include <optional>
#include <string>

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/json_body.h"
#include "base/json/codec.h"
#include "base/uuid.h"

namespace cleanup {
namespace {

using http::Request;
using http::Response;

struct ProcessedAnswer {
  std::string text;
};

}  // namespace
}  // namespace cleanup

// A specialisation has to stand in an enclosing namespace and before its first use, so `cleanup`
// is closed above and reopened below.
template <>
struct base::json::Record<cleanup::ProcessedAnswer> {
  using T = cleanup::ProcessedAnswer;
  static constexpr std::string_view name = "ProcessedAnswer";
  static constexpr auto fields = std::make_tuple(field("text", &T::text));
};

namespace cleanup {
namespace {

// Empty when the path's id is not a UUID; both job handlers answer that before anything else.
std::optional<base::Uuid> job_id(const Request& request) { return base::Uuid::parse(request.param("id")); }

Response start(const ResolveService& resolve, Request& request) {
  // The id is judged before the body is read.
  auto id = job_id(request);
  if (!id) return http::invalid("Job ID must be a UUID.");
  auto envelope = http::read_envelope<transcription::ModelSelection>(request);
  if (!envelope) return http::invalid("Expected a version-one cleanup model selection.");
  // Resolved only once the request is well formed, so a malformed one never makes the service
  // open.
  auto service = resolve();
  if (!service) return http::response_error(service.error());
  auto job = (*service)->start(*id, envelope->data);
  if (!job) return http::response_error(job.error());
  auto answer = http::envelope_answer(*job);
  // The cleanup goes on in the background after this answer, hence 202 instead of the answer's own
  // status.
  answer.status = 202;
  return answer;
}

Response processed(const ResolveService& resolve, Request& request) {
  auto id = job_id(request);
  if (!id) return http::invalid("Job ID must be a UUID.");
  auto service = resolve();
  if (!service) return http::response_error(service.error());
  auto text = (*service)->processed(*id);
  if (!text) return http::response_error(text.error());
  return http::envelope_answer(ProcessedAnswer{std::move(*text)});
}

}  // namespace

http::Router router(ResolveService resolve, std::shared_ptr<const provider::Catalog> models) {
  http::Router router;
  router.route("POST", "/api/v1/jobs/{id}/cleanup", [resolve](Request& request) { return start(resolve, request); });
  // Does without `resolve`, so the list can be shown even while the service fails to open.
  router.route("GET", "/api/v1/cleanup/providers",
               [models](Request&) { return http::envelope_answer(models->discovery()); });
  // The handlers capture by value: they run long after this function's parameters are gone.
  router.route("GET", "/api/v1/jobs/{id}/processed",
               [resolve](Request& request) { return processed(resolve, request); });
  return router;
}

}  // namespace cleanup

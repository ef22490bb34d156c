#include "apps/api/cleanup/modes/routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/json_body.h"

namespace cleanup::modes::routes {
namespace {

using http::Request;
using http::Response;

Response settings(const Resolve& resolve) {
  auto service = resolve();
  if (!service) return http::response_error(service.error());
  auto catalogue = (*service)->settings();
  if (!catalogue) return http::response_error(catalogue.error());
  return http::envelope_answer(*catalogue);
}

Response save(const Resolve& resolve, Request& request) {
  // Read before the service is resolved: a malformed body costs nothing else.
  auto envelope = http::read_envelope<ModeSettings>(request);
  if (!envelope) return http::invalid("Expected version-one mode settings.");
  auto service = resolve();
  if (!service) return http::response_error(service.error());
  auto stored = (*service)->save(std::move(envelope->data));
  if (!stored) return http::response_error(stored.error());
  return http::envelope_answer(*stored);
}

Response not_yet(Request&) {
  return http::response_error(transcription::failure(transcription::ErrorCode::not_implemented,
                                                     "This operation is not available in this build.",
                                                     transcription::Retry::no));
}

}  // namespace

http::Router routes(Resolve resolve, std::shared_ptr<const provider::Catalog> models) {
  http::Router router;
  auto read = [resolve](Request&) { return settings(resolve); };
  router.route("GET", "/api/v1/modes", read);
  router.route("PUT", "/api/v1/modes", [resolve](Request& request) { return save(resolve, request); });
  router.route("GET", "/api/v1/modes/providers",
               [models](Request&) { return http::envelope_answer(models->discovery()); });
  router.route("GET", "/api/v1/modes/defaults", [](Request&) { return http::envelope_answer(ModeSettings::defaults()); });
  router.route("POST", "/api/v1/modes/preview", not_yet);
  router.route("POST", "/api/v1/recordings/{id}/mode", not_yet);
  router.route("GET", "/api/v1/jobs/{id}/processing", not_yet);
  router.route("POST", "/api/v1/jobs/{id}/processing", not_yet);
  router.route("GET", "/api/v1/jobs/{id}/live-processing", not_yet);
  router.route("GET", "/api/v1/modes/export", read);
  router.body_limit(kBodyLimit);
  return router;
}

}  // namespace cleanup::modes::routes

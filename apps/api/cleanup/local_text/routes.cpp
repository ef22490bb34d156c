/*
 * Serves the local text models over HTTP: listing them, saving the execution preference and
 * running an action on one model. Each handler obtains the store anew for its request and turns a
 * failure to get it into an error response. Successful changes answer with the store's whole view,
 * the same body the listing gives.
 */
#include "apps/api/cleanup/local_text/routes.h"

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/local_text/catalog.h"
#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/json_body.h"

namespace cleanup::local_text {
namespace {

using http::Request;
using http::Response;
using local_stt::managed::execution::ExecutionBackend;
using transcription::ErrorCode;
using transcription::Retry;

// The view is taken after the operation has returned, so the caller sees the state as it stands
// then; on failure the store is not read.
Response view_or_error(const transcription::Result<void>& done, const TextStore& store) {
  if (!done) return http::response_error(done.error());
  return http::envelope_answer(store.view());
}

}  // namespace

http::Router routes(RouteContext context) {
  // The handlers outlive this call, so they share ownership of the context instead of referring to
  // the parameter.
  auto shared = std::make_shared<RouteContext>(std::move(context));
  http::Router router;

  router.route("GET", "/api/v1/modes/local-models", [shared](Request&) {
    auto store = shared->store();
    if (!store) return http::response_error(store.error());
    return http::envelope_answer((*store)->view());
  });

  router.route("POST", "/api/v1/modes/local-models/execution", [shared](Request& request) {
    auto envelope = http::read_envelope<ExecutionBackend>(request);
    // A body that does not parse is refused before the store is asked for.
    if (!envelope) return http::invalid("Expected a version-one text execution preference.");
    auto store = shared->store();
    if (!store) return http::response_error(store.error());
    return view_or_error((*store)->save_preference(envelope->data), **store);
  });

  router.route("POST", "/api/v1/modes/local-models/{id}/{action}", [shared](Request& request) {
    const std::string id(request.param("id"));
    const std::string action(request.param("action"));
    auto store = shared->store();
    if (!store) return http::response_error(store.error());
    // The id is judged before the action, so an unknown model is never mistaken for a bad action.
    if (find_model(id) == nullptr) return http::response_error(unavailable("Unknown local text model."));
    auto& managed = *(*store)->managed();
    if (action == "download") return view_or_error(managed.download(id), **store);
    if (action == "cancel") return view_or_error(managed.cancel_download(id), **store);
    // Download and cancel are dispatched above this check and so stay available during a
    // recording, while verify and delete are refused. With no recording callback set, the check is
    // skipped.
    if (shared->recording && shared->recording())
      return http::response_error(unavailable("Finish recording before changing text model files."));
    if (action == "verify") return view_or_error(managed.verify(id), **store);
    if (action == "delete") return view_or_error(managed.delete_model(id), **store);
    // Reached only for a known model whose action matched none of the four names; the same request
    // would fail again, hence no retry.
    return http::response_error(
        cleanup::failure(ErrorCode::invalid_request, "Unknown text-model action.", Retry::no));
  });
  return router;
}

}  // namespace cleanup::local_text

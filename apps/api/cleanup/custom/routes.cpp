/*
 * Connects the custom model store to HTTP. A request body is first read into a typed envelope, and
 * a body that does not fit is refused here with a fixed sentence before the store is called.
 * Whatever the store returns then goes through one shared helper.
 */
#include "apps/api/cleanup/custom/routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/json_body.h"

namespace cleanup::custom {
namespace {

using http::Request;
using http::Response;

// One template serves both the model list and the host list.
template <class T>
Response answer(const transcription::Result<T>& result) {
  if (!result) return http::response_error(result.error());
  return http::envelope_answer(*result);
}

}  // namespace

http::Router router(std::shared_ptr<CustomModels> store) {
  http::Router router;
  router.route("GET", "/api/v1/modes/custom-models", [store](Request&) { return answer(store->list()); });
  router.route("PUT", "/api/v1/modes/custom-models", [store](Request& request) {
    auto envelope = http::read_envelope<std::vector<CustomModel>>(request);
    if (!envelope) return http::invalid("Expected a version-one list of custom text models.");
    return answer(store->save(std::move(envelope->data)));
  });
  router.route("POST", "/api/v1/modes/custom-models/hosts", [store](Request& request) {
    auto envelope = http::read_envelope<HostQuery>(request);
    // This catches only a body of the wrong shape; a malformed model id gets past it and is
    // refused by the store.
    if (!envelope) return http::invalid("Name the model whose hosts to list.");
    return answer(store->hosts(envelope->data.model));
  });
  return router;
}

}  // namespace cleanup::custom

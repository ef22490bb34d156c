/*
 * Translates HTTP requests into calls on the catalogue store and the mode-run service, and their
 * results into JSON envelopes or error responses. `routes` binds each path to a handler that holds
 * its own copies of the resolvers. A handler judges the path id first, then the body, and only
 * then resolves a service, so a bad request never opens one. The run handlers leave the last part
 * to `with_runs`, which resolves, calls and answers in one place.
 */
#include "apps/api/cleanup/modes/routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/json_body.h"
#include "base/uuid.h"

namespace cleanup::modes::routes {

// The bind route's body: only the profile; the route binds an empty, complete context.
struct BrowserCapture {
  ModeProfile profile;
};

}  // namespace cleanup::modes::routes

// The codec finds a record's fields through this specialization, so it has to stand before `bind`,
// the first code that reads a `BrowserCapture`. That is why the namespace is closed and opened
// again around it.
template <>
struct base::json::Record<cleanup::modes::routes::BrowserCapture> {
  using T = cleanup::modes::routes::BrowserCapture;
  static constexpr std::string_view name = "BrowserCapture";
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("profile", &T::profile));
};

namespace cleanup::modes::routes {
namespace {

using http::Request;
using http::Response;

Response settings(const Resolve& resolve) {
  // This local shared pointer keeps the service alive until the answer has been built.
  auto service = resolve();
  if (!service) return http::response_error(service.error());
  auto catalogue = (*service)->settings();
  if (!catalogue) return http::response_error(catalogue.error());
  return http::envelope_answer(*catalogue);
}

Response save(const Resolve& resolve, Request& request) {
  // Read before the service is resolved: a malformed body costs nothing else.
  auto envelope = http::read_envelope<ModeSettings>(request);
  // Every reading failure gets this one message; the reader's own detail, such as the name of an
  // unknown key, is not passed on.
  if (!envelope) return http::invalid("Expected version-one mode settings.");
  auto service = resolve();
  if (!service) return http::response_error(service.error());
  auto stored = (*service)->save(std::move(envelope->data));
  if (!stored) return http::response_error(stored.error());
  // The answer is what the store returned, not what was sent. The revision may have moved, for
  // example from 1 to 2, and the client needs the new one for its next save.
  return http::envelope_answer(*stored);
}

// Takes a request it ignores so that it can be registered directly as a handler.
Response not_yet(Request&) {
  return http::response_error(transcription::failure(transcription::ErrorCode::not_implemented,
                                                     "This operation is not available in this build.",
                                                     transcription::Retry::no));
}

std::optional<base::Uuid> path_id(const Request& request) { return base::Uuid::parse(request.param("id")); }

// Answered before the body is read, so a request with both a bad id and a bad body gets this text.
Response bad_id() { return http::plain_text(400, "The path ID must be a UUID."); }

template <class T>
Response accepted(const T& data) {
  auto answer = http::envelope_answer(data);
  answer.status = 202;
  return answer;
}

// Resolves the run service and answers `operate(service)`'s value, or the error of either.
template <class F>
Response with_runs(const ResolveRuns& runs, F&& operate, int status = 200) {
  auto service = runs();
  if (!service) return http::response_error(service.error());
  // `operate` runs before this function returns and at most once. The handlers rely on that: their
  // lambdas refer to locals, and `start` moves its request out of the envelope. The first star
  // opens the result, the second the shared pointer, which `service` holds during the call.
  auto value = operate(**service);
  if (!value) return http::response_error(value.error());
  auto answer = http::envelope_answer(*value);
  // Only a success takes the caller's status; errors have already returned with their own. `start`
  // passes 202, the others keep 200.
  answer.status = status;
  return answer;
}

Response bind(const ResolveRuns& runs, Request& request) {
  auto id = path_id(request);
  if (!id) return bad_id();
  auto envelope = http::read_envelope<BrowserCapture>(request);
  if (!envelope) return http::invalid("Expected a version-one recording mode snapshot.");
  return with_runs(runs, [&](service::ModeService& s) {
    // The context is fixed here and not read from the body, so a client of this route cannot
    // supply captured text.
    return s.bind_capture(*id, envelope->data.profile, ContextSnapshot{}, false);
  });
}

Response list(const ResolveRuns& runs, Request& request) {
  auto id = path_id(request);
  if (!id) return bad_id();
  return with_runs(runs, [&](service::ModeService& s) { return s.attempts(*id); });
}

Response start(const ResolveRuns& runs, Request& request) {
  auto id = path_id(request);
  if (!id) return bad_id();
  auto envelope = http::read_envelope<ProcessRequest>(request);
  if (!envelope) return http::invalid("Expected a version-one mode processing request.");
  return with_runs(
      runs, [&](service::ModeService& s) { return s.start_with_profile(*id, std::move(envelope->data), std::nullopt); },
      202);
}

Response live(const ResolveRuns& runs, Request& request) {
  auto id = path_id(request);
  if (!id) return bad_id();
  return with_runs(runs, [&](service::ModeService& s) { return s.live_processing(*id); });
}

Response preview(const ResolveRuns& runs, Request& request) {
  auto envelope = http::read_envelope<captured::PreviewRequest>(request);
  if (!envelope) return http::invalid("Expected a version-one mode preview.");
  return with_runs(runs, [&](service::ModeService& s) { return s.preview(envelope->data); });
}

}  // namespace

http::Router routes(Resolve resolve, std::shared_ptr<const provider::Catalog> models, ResolveRuns runs) {
  http::Router router;
  // One handler serves both the catalogue and its export, which keeps the two answers identical.
  // `resolve` is captured by value because the router outlives this call's parameters.
  auto read = [resolve](Request&) { return settings(resolve); };
  router.route("GET", "/api/v1/modes", read);
  router.route("PUT", "/api/v1/modes", [resolve](Request& request) { return save(resolve, request); });
  // Neither this route nor the defaults route resolves a service, so both still answer when the
  // mode store cannot be opened.
  router.route("GET", "/api/v1/modes/providers",
               [models](Request&) { return http::envelope_answer(models->discovery()); });
  router.route("GET", "/api/v1/modes/defaults", [](Request&) { return http::envelope_answer(ModeSettings::defaults()); });
  // Decided once, while the router is built: an empty `runs` function is never called.
  if (runs) {
    router.route("POST", "/api/v1/modes/preview", [runs](Request& r) { return preview(runs, r); });
    router.route("POST", "/api/v1/recordings/{id}/mode", [runs](Request& r) { return bind(runs, r); });
    router.route("GET", "/api/v1/jobs/{id}/processing", [runs](Request& r) { return list(runs, r); });
    router.route("POST", "/api/v1/jobs/{id}/processing", [runs](Request& r) { return start(runs, r); });
    router.route("GET", "/api/v1/jobs/{id}/live-processing", [runs](Request& r) { return live(runs, r); });
  } else {
    // The same five method and path pairs as above, so that clients get a "not_implemented" error
    // instead of an unmatched path. A run route added to one branch belongs in the other too.
    router.route("POST", "/api/v1/modes/preview", not_yet);
    router.route("POST", "/api/v1/recordings/{id}/mode", not_yet);
    router.route("GET", "/api/v1/jobs/{id}/processing", not_yet);
    router.route("POST", "/api/v1/jobs/{id}/processing", not_yet);
    router.route("GET", "/api/v1/jobs/{id}/live-processing", not_yet);
  }
  router.route("GET", "/api/v1/modes/export", read);
  router.body_limit(kBodyLimit);
  return router;
}

}  // namespace cleanup::modes::routes

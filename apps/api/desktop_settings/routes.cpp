/*
 * Serves the settings and setup pages of the API as JSON routes. A handler first checks what the
 * request itself says, then obtains the settings object and its verifier from the shared
 * `RouteState`, acts, and answers. Setup routes that change or test something go through
 * `with_view`, so a success returns the whole setup view as it stands afterwards, and a failure
 * returns the error alone.
 */
#include "apps/api/desktop_settings/routes.h"

#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/json_body.h"
#include "base/result.h"

namespace desktop_settings {

using http::Request;
using http::Response;
using transcription::ProviderId;
using transcription::Result;

namespace {

constexpr std::uint64_t kBodyLimit = 65'536;

// A null verifier is replaced by a default-constructed one, so the pointer is dereferenced only
// when it is set.
Response view_answer(const Setup& setup, const SharedVerifier& verifier) {
  return http::envelope_answer(setup.view(verifier ? *verifier : Setup::Verifier()));
}

// Runs `action` on the resolved settings object and answers with the setup view after it.
template <class Action>
Response with_view(const RouteState& state, Action action) {
  auto resolved = state.resolved();
  if (!resolved) return http::response_error(resolved.error());
  // These names refer into `resolved`, whose shared pointer keeps the settings object alive until
  // the answer has been built.
  auto& [setup, verifier] = *resolved;
  // The view is built only after the action succeeds, so it shows the new state.
  if (Result<void> done = action(*setup); !done) return http::response_error(done.error());
  return view_answer(*setup, verifier);
}

// The id is checked before the settings are resolved, so a malformed one gets the same answer even
// when storage is unavailable. An unknown action is noticed only after that step.
Response model_action(const RouteState& state, const Request& request) {
  const std::string id(request.param("model"));
  const std::string action(request.param("action"));
  if (!well_formed_model_id(id)) return http::invalid("Unknown local model.");
  return with_view(state, [&](Setup& setup) -> Result<void> {
    auto& runtime = *setup.runtime();
    if (action == "download") return runtime.download(id);
    if (action == "cancel") return runtime.cancel_download(id);
    if (action == "verify") return runtime.verify(id);
    if (action == "delete") return runtime.delete_model(id);
    return std::unexpected(transcription::failure(transcription::ErrorCode::invalid_request, "Unknown model action.",
                                                  transcription::Retry::no));
  });
}

Response runtime_action(const RouteState& state, const Request& request) {
  const std::string action(request.param("action"));
  return with_view(state, [&](Setup& setup) -> Result<void> {
    auto& runtime = *setup.runtime();
    if (action == "stop") {
      // Stopping means selecting no model, done through the guard obtained from `maintenance`. The
      // guard is a local, so it lives until the selection has returned.
      auto guard = TRY(runtime.maintenance());
      return guard.select(std::nullopt);
    }
    if (action == "retry") {
      const auto selection = setup.settings().transcription.selection;
      // Stays empty for a cloud selection, whose model name means nothing to the local runtime:
      // with openai selected, the retry is asked for without a model.
      std::optional<std::string> model;
      if (selection.provider == ProviderId::local) model = selection.model;
      return runtime.retry(model);
    }
    return std::unexpected(transcription::failure(transcription::ErrorCode::invalid_request,
                                                  "Unknown runtime action.", transcription::Retry::no));
  });
}

// "local" is left out on purpose of this list's use, the cloud test, so it is answered as unknown.
// The match is exact: "OpenAI" is not accepted.
std::optional<ProviderId> cloud_provider(std::string_view name) {
  for (auto [text, id] : {std::pair{"openai", ProviderId::openai}, std::pair{"gemini", ProviderId::gemini},
                          std::pair{"grok", ProviderId::grok}, std::pair{"openrouter", ProviderId::openrouter}})
    if (name == text) return id;
  return std::nullopt;
}

}  // namespace

// A fixed pair is used only when both halves are set; with one missing, `resolve` is asked on
// every call. With neither available the error is marked retryable, unlike a bad request.
Result<std::pair<std::shared_ptr<Setup>, SharedVerifier>> RouteState::resolved() const {
  if (setup && verifier) return std::pair{setup, verifier};
  if (!resolve)
    return std::unexpected(transcription::failure(transcription::ErrorCode::storage_failed,
                                                  "Transcription settings storage is unavailable; previously saved "
                                                  "choices were not intentionally removed.",
                                                  transcription::Retry::yes));
  return resolve();
}

// One to 64 ASCII letters, digits or hyphens, so dots, slashes and underscores are refused:
// "base-2" passes, "base.2" does not. The ranges are written out so that the result does not
// depend on the locale.
bool well_formed_model_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

http::Router router(RouteState state) {
  // Each handler holds its own shared pointer to this one constant state, which therefore lives as
  // long as any handler does.
  auto shared = std::make_shared<const RouteState>(std::move(state));
  http::Router router;
  router.route("GET", "/api/v1/settings", [shared](Request&) {
    auto resolved = shared->resolved();
    if (!resolved) return http::response_error(resolved.error());
    return http::envelope_answer(resolved->first->settings());
  });
  router.route("PUT", "/api/v1/settings", [shared](Request& request) {
    // The body is read before anything is resolved, so a malformed document never reaches the
    // saved settings.
    auto envelope = http::read_envelope<transcription::Settings>(request);
    if (!envelope) return http::invalid("Expected a version-one settings document.");
    auto resolved = shared->resolved();
    if (!resolved) return http::response_error(resolved.error());
    // The document is moved into `save`, and the answer is built from what `save` returns, not
    // from the request.
    auto saved = resolved->first->save(std::move(envelope->data));
    if (!saved) return http::response_error(saved.error());
    return http::envelope_answer(*saved);
  });
  router.route("GET", "/api/v1/setup", [shared](Request&) {
    auto resolved = shared->resolved();
    if (!resolved) return http::response_error(resolved.error());
    return view_answer(*resolved->first, resolved->second);
  });
  router.route("PUT", "/api/v1/setup/execution", [shared](Request& request) {
    auto envelope = http::read_envelope<local_stt::managed::execution::ExecutionBackend>(request);
    if (!envelope) return http::invalid("Choose automatic, cpu or gpu execution.");
    // Capturing the envelope by reference is fine because `with_view` runs the action before it
    // returns.
    return with_view(*shared, [&](Setup& setup) { return setup.runtime()->save_backend(envelope->data); });
  });
  // The names in braces must match the ones `model_action` asks for with `param`.
  router.route("POST", "/api/v1/setup/models/{model}/{action}",
               [shared](Request& request) { return model_action(*shared, request); });
  router.route("POST", "/api/v1/setup/runtime/{action}",
               [shared](Request& request) { return runtime_action(*shared, request); });
  router.route("POST", "/api/v1/setup/cloud/{provider}/test", [shared](Request& request) {
    // The provider is settled first, so an unknown name starts no check.
    auto provider = cloud_provider(request.param("provider"));
    if (!provider) return http::invalid("Unknown cloud provider.");
    return with_view(*shared, [&](Setup& setup) { return setup.check_cloud(*provider); });
  });
  router.body_limit(kBodyLimit);
  return router;
}

}  // namespace desktop_settings

/*
 * Assembles the HTTP router of the API from the service's parts. Routes for health, providers,
 * recordings, jobs, previews, languages, vocabulary, cleanup and settings are merged into one
 * router, static files answer what no route matches, and the shared layers go on last. Most
 * subsystems receive closures that ask the service for a part, so a part that fails to open can be
 * reported as an answer to a request. The provider list is built as JSON by a function that takes
 * its facts and environment lookup as arguments and needs no service.
 */
#include "apps/api/app.h"

#include <mutex>

#include "apps/api/transcription/error.h"

#include "apps/api/cleanup/custom/routes.h"
#include "apps/api/cleanup/local_text/routes.h"
#include "apps/api/cleanup/modes/routes.h"
#include "apps/api/cleanup/routes.h"
#include "apps/api/desktop_settings/routes.h"
#include "apps/api/http/answer.h"
#include "apps/api/http/error_response.h"
#include "apps/api/http/static_files.h"
#include "apps/api/http/trace.h"
#include "apps/api/jobs/routes.h"
#include "apps/api/language/catalog.h"
#include "apps/api/recording_routes.h"
#include "apps/api/security_headers/apply.h"
#include "apps/api/service.h"
#include "apps/api/vocabulary/routes.h"
#include "base/json/writer.h"
#include "base/result.h"

namespace {

using http::Request;
using http::Response;
using http::Router;
using transcription::ProviderId;

// ---- own routes ----

Response health(Request&) {
  return http::json_answer(200, R"({"service":"vantel-quillo-api","status":"ok","version":"0.1.0"})");
}

// The provider list is the service pipeline's, which opens on first use.
std::expected<std::vector<ProviderFacts>, transcription::ApiError> pipeline_providers(api::Service& service) {
  // A pipeline that cannot open is passed on as its error, so the caller can tell it from an empty
  // list.
  auto pipeline = service.pipeline();
  if (!pipeline) return std::unexpected(pipeline.error());
  std::vector<ProviderFacts> facts;
  for (const auto& provider : (*pipeline)->providers()) {
    auto info = provider->info();
    facts.push_back({info.provider, info.execution_location, info.configured, info.available});
  }
  return facts;
}

Response provider_list(api::Service& service) {
  auto facts = pipeline_providers(service);
  if (!facts) return http::response_error(facts.error());
  // No runtime view is passed, so the local entry has a null "runtime" and can get a model from
  // the environment alone.
  return http::json_answer(200, provider_list_json(*facts, service.config().lookup(), std::nullopt));
}

// ---- routers of the other API subsystems ----
//
// Until its owner lands, each router below registers the owner's routes with the owner's body limit
// and answers "not_implemented". An owner replaces its stub by a call to its own router function.

using Table = std::initializer_list<std::pair<const char*, const char*>>;

[[maybe_unused]] Router not_implemented(Table routes) {
  Router router;
  for (auto [method, path] : routes)
    router.route(method, path, [](Request&) {
      return http::response_error(transcription::failure(transcription::ErrorCode::not_implemented,
                                                   "This operation is not available in this build.", transcription::Retry::no));
    });
  return router;
}

Router jobs_routes(const std::shared_ptr<api::Service>& service) {
  // The pipeline goes in as a call and not as a value, so this function does not open it itself.
  return jobs::routes([service] { return service->pipeline(); });
}

Router preview_routes(const std::shared_ptr<api::Service>& service) {
  return api::preview::routes(service->preview(), [service] { return service->pipeline(); });
}

Router language_routes() {
  Router router;
  router.route("GET", "/api/v1/language-presets",
               [](Request&) { return http::json_answer(200, language::presets_body()); });
  return router;
}

Router cleanup_routes(const std::shared_ptr<api::Service>& service) {
  // The text models are fetched now, while cleanup, modes and mode runs are asked for through
  // closures that share ownership of the service.
  Router router = cleanup::router([service] { return service->cleanup(); }, service->text_models());
  router.merge(cleanup::modes::routes::routes([service] { return service->modes(); }, service->text_models(),
                                              [service] { return service->mode_runs(); }));
  // No recording is seen until the settings object holds the speech runtime, as when it cannot open.
  // A recording pins the speech runtime of the settings object; text model files wait for it too.
  auto recording = [service] {
    // The check of setup comes first because a failed result must not be dereferenced.
    auto setup = service->setup();
    return setup && !(*setup)->runtime()->guard_recording();
  };
  router.merge(cleanup::local_text::routes({[service] { return service->local_text(); }, recording}));
  router.merge(cleanup::custom::router(service->custom_models()));
  return router;
}

// The service's settings object, and a verifier that counts a cloud provider verified while its
// adapter in the pipeline reports itself available (its key worked last time).
Router settings_routes(const std::shared_ptr<api::Service>& service) {
  desktop_settings::RouteState state;
  // The resolver holds a weak pointer and so does not itself keep the service alive. It locks the
  // service for the length of one call, and once the service is gone it answers with
  // "interrupted".
  state.resolve = [weak = std::weak_ptr<api::Service>(service)]()
      -> transcription::Result<std::pair<std::shared_ptr<desktop_settings::Setup>, desktop_settings::SharedVerifier>> {
    auto owner = weak.lock();
    if (!owner) return std::unexpected(transcription::failure(transcription::ErrorCode::interrupted,
                                                              "The service is shutting down.", transcription::Retry::no));
    // TRY returns the error from the lambda at once, so a settings failure is reported before the
    // pipeline is asked for.
    auto setup = TRY(owner->setup());
    auto pipeline = TRY(owner->pipeline());
    // A view asks this of every cloud provider in turn, and each provider's facts read its key from
    // the keychain: they are gathered once, at the first question, for the rest of this request.
    struct Gathered {
      // A once_flag can be neither copied nor moved, so it lives behind a shared pointer that the
      // closure can carry.
      std::once_flag once;
      std::vector<providers::ProviderInfo> infos;
    };
    auto verifier = std::make_shared<const desktop_settings::Setup::Verifier>(
        [pipeline, gathered = std::make_shared<Gathered>()](ProviderId id) {
          // With concurrent questions, one caller fills the list and the others wait for it, so
          // the loop below reads a finished list.
          std::call_once(gathered->once, [&] {
            for (const auto& provider : pipeline->providers()) gathered->infos.push_back(provider->info());
          });
          // The local provider does not count here even when it is available, since its location
          // is not cloud.
          for (const auto& info : gathered->infos)
            if (info.provider == id && info.execution_location == transcription::ExecutionLocation::cloud &&
                info.available)
              return true;
          return false;
        });
    return std::pair{std::move(setup), std::move(verifier)};
  };
  return desktop_settings::router(std::move(state));
}

// ---- provider list ----

struct ProviderText {
  const char* name;
  std::vector<const char*> models;
};

// Gives the display name and the fixed model ids. OpenRouter and the local provider have no fixed
// ids; a local model is added later from the environment or the runtime.
ProviderText provider_text(ProviderId id) {
  switch (id) {
    case ProviderId::openai:
      return {"OpenAI", {"gpt-transcribe", "gpt-4o-transcribe", "gpt-4o-mini-transcribe", "whisper-1"}};
    case ProviderId::gemini:
      return {"Gemini", {"gemini-3.8-flash"}};
    case ProviderId::grok:
      return {"Grok", {"grok-voice-transcribe-2.0"}};
    case ProviderId::openrouter:
      return {"OpenRouter", {}};
    case ProviderId::local:
      return {"Local model", {}};
  }
  // Reached just for a value outside the enumeration, which then gets an empty name and no models.
  return {"", {}};
}

}  // namespace

std::string provider_list_json(const std::vector<ProviderFacts>& providers, const limits::Limits::Lookup& env,
                               const std::optional<LocalRuntimeView>& runtime) {
  using base::json::Value;
  Value list = Value::array();
  for (const auto& p : providers) {
    const bool local = p.id == ProviderId::local;
    auto text = provider_text(p.id);
    Value models = Value::array();
    Value worker = nullptr;
    for (const char* m : text.models) models.push_back(m);
    if (local) {
      // A configured URL takes precedence over the runtime: the runtime is then ignored, even if
      // the model name is not one of the three below and the list stays empty. With "whisper-tiny"
      // the entry lists that model and a null "runtime". A missing URL, or one that is not valid
      // UTF-8, falls through to the runtime.
      auto url = env("QUILLO_LOCAL_STT_URL");
      if (url && limits::valid_utf8(*url)) {
        auto model = env("QUILLO_LOCAL_STT_MODEL");
        if (model && (*model == "whisper-large-v3-turbo" || *model == "whisper-tiny" || *model == "ivrit-turbo"))
          models.push_back(*model);
      } else if (runtime) {
        if (runtime->loaded) models.push_back(*runtime->loaded);
        worker = runtime->worker;
      }
    }
    // The order of the tests matters: a provider that is not configured says so even if it is
    // marked available. One that is configured but not available is "not_ready" when local and
    // "unverified" when in the cloud.
    const char* status = !p.configured ? "not_configured" : p.available ? "available" : local ? "not_ready" : "unverified";
    Value item = Value::object();
    item["available"] = p.available;
    item["configured"] = p.configured;
    item["execution_location"] = std::string(base::json::enum_text(p.location));
    item["id"] = std::string(base::json::enum_text(p.id));
    item["models"] = std::move(models);
    item["name"] = text.name;
    item["runtime"] = std::move(worker);
    item["status"] = status;
    list.push_back(std::move(item));
  }
  Value out = Value::object();
  out["providers"] = std::move(list);
  return base::json::dump(out);
}

// Changes the caller's router in place and returns that same router. The admission pointer is
// moved into its layer, which then shares the ownership.
http::Router& apply_layers(http::Router& router, std::shared_ptr<limits::admission::Admission> admission) {
  router.layer(limits::admission::layer(std::move(admission)));
  router.layer(http::trace::layer());
  router.layer(security_headers::layer());
  return router;
}

std::shared_ptr<const http::Router> app(std::shared_ptr<api::Service> service, const std::filesystem::path& static_root) {
  auto admission = api::admission(service->config(), service->clock());
  // If admission cannot be built from the configuration, the result is still a usable router, but
  // one that gives this error for every request, the health route included.
  if (!admission) {
    auto router = std::make_shared<Router>();
    // The error is copied into the handler because the local result is gone once this function
    // returns.
    router->fallback([error = admission.error()](Request&) { return http::response_error(error); });
    return router;
  }
  auto router = std::make_shared<Router>();
  router->route("GET", "/api/v1/health", health);
  router->route("GET", "/api/v1/providers", [service](Request&) { return provider_list(*service); });
  router->merge(api::recording_routes(service));
  router->merge(jobs_routes(service));
  router->merge(preview_routes(service));
  router->merge(language_routes());
  router->merge(vocabulary::storage::routes_with_store(service->vocabulary()));
  router->merge(cleanup_routes(service));
  router->merge(settings_routes(service));
  router->fallback(http::static_files(static_root));
  // Runs after the routes and the fallback are registered. It also moves the admission out of the
  // result, which must not be used afterwards.
  apply_layers(*router, std::move(*admission));
  return router;
}

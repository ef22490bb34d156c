// The one HTTP router of the local API service. Every request of the main window's pages to a path
// under /api/v1 enters here, in process; nothing binds it to a socket. Built once at start-up,
// read-only afterwards, shared by any number of request threads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/api/http/router.h"
#include "apps/api/limits/admission.h"
#include "apps/api/limits/limits.h"
#include "apps/api/service.h"
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"
#include "base/json/document.h"

// The service's routes, the other subsystems' routers merged in, a static-file fallback rooted at
// `static_root`, and the layers. Reads the limit variables from the service's configuration; when
// they are malformed, returns instead a router whose only handler answers every request with that
// error (no layers, no security headers). The router holds the service. Cannot fail.
std::shared_ptr<const http::Router> app(std::shared_ptr<api::Service> service, const std::filesystem::path& static_root);

// Wraps every route and the fallback of `router` in the service's layers, innermost first:
// request admission, request tracing, security headers.
http::Router& apply_layers(http::Router& router, std::shared_ptr<limits::admission::Admission> admission);

// ---- the provider list (GET /api/v1/providers) ----

// What a speech provider reports about itself.
struct ProviderFacts {
  transcription::ProviderId id = transcription::ProviderId::openai;
  transcription::ExecutionLocation location = transcription::ExecutionLocation::cloud;
  bool configured = false;
  bool available = false;
};

// What the managed local runtime of the settings object reports.
struct LocalRuntimeView {
  std::optional<std::string> loaded;  // the loaded model, if any
  base::json::Value worker;           // the worker state's JSON, or null when it has none
};

// {"providers":[...]} with one key-sorted object per provider, in the given order. The local
// provider's models come from QUILLO_LOCAL_STT_URL / QUILLO_LOCAL_STT_MODEL (read through `env`)
// when a self-hosted server is set, else from the runtime when the settings object is open.
std::string provider_list_json(const std::vector<ProviderFacts>& providers, const limits::Limits::Lookup& env,
                               const std::optional<LocalRuntimeView>& runtime);

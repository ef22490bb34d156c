// The settings and setup routes under /api/v1/settings and /api/v1/setup: reading and replacing
// the transcription settings, the setup view, the model, runtime and execution actions and the
// cloud key test. Every success answers the version-one envelope; every refusal goes through
// `response_error`. Handlers may run on any number of threads at once.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "apps/api/desktop_settings/setup.h"
#include "apps/api/http/router.h"

namespace desktop_settings {

using SharedVerifier = std::shared_ptr<const Setup::Verifier>;

struct RouteState {
  // Both given: used as they are. Otherwise `resolve` finds the service's own.
  SharedVerifier verifier;
  std::shared_ptr<Setup> setup;
  std::function<transcription::Result<std::pair<std::shared_ptr<Setup>, SharedVerifier>>()> resolve;

  // The settings object and the verifier of a request, or the error to answer with. Blocks while
  // the service opens them.
  transcription::Result<std::pair<std::shared_ptr<Setup>, SharedVerifier>> resolved() const;
};

// The routes above with a body limit of 65,536 bytes.
http::Router router(RouteState state);

// "Unknown local model." unless `id` is 1 to 64 ASCII letters, digits or hyphens.
bool well_formed_model_id(std::string_view id);

}  // namespace desktop_settings

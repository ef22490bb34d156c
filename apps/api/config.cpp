/*
 * Builds the service's configuration from one source of variables and hands out what depends on
 * it. Both the process environment and an explicit map end in `from`, which runs `read` over the
 * map and then keeps the variables that modules look up by name later. `admission` and `lookup`
 * work on the finished configuration and do not go back to the environment.
 */
#include "apps/api/config.h"

#include <unistd.h>

#include <string_view>

#include "apps/api/desktop_settings/catalog.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/limits/admission.h"
#include "apps/api/vocabulary/storage.h"

namespace api {
namespace {

// The variables the modules read by name after start.
bool named_variable(std::string_view name) {
  return name.starts_with("QUILLO_LOCAL_STT_") || name.ends_with("_API_KEY");
}

}  // namespace

Config Config::read(const Lookup& env) {
  // Parts that can fail are stored as results and not checked here, so one bad value leaves the
  // others usable.
  Config config{
      .layout = desktop_settings::Layout::read(env),
      .vocabulary_path = vocabulary::storage::configured_path(env),
      .limits = limits::Limits::from(env),
      .stored_upload_max = jobs::runtime::max_upload_bytes(env),
      .admitted_upload_max = limits::admission::upload_max(env),
      .base_urls = desktop_settings::cloud_check::BaseUrls::read(env),
      .local_models = desktop_settings::catalog::model_specs(),
      .named = {},
  };
  return config;
}

Config Config::from_environment() {
  std::map<std::string, std::string> variables;
  for (char** entry = ::environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    // Splits at the first `=`, so a value may contain more of them; an entry without one is
    // skipped.
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // `emplace` keeps the first entry if a name occurs twice.
    variables.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return from(std::move(variables));
}

Config Config::from(std::map<std::string, std::string> variables) {
  auto config = read([&variables](const char* name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  });
  // Runs after `read`, because moving the values out empties the map that the lookup above refers
  // to.
  for (auto& [name, value] : variables)
    if (named_variable(name)) config.named.emplace(name, std::move(value));
  return config;
}

transcription::Result<std::shared_ptr<limits::admission::Admission>> admission(const Config& config,
                                                                              std::shared_ptr<base::Clock> clock) {
  // With both parts bad, the caller gets the error of the limits.
  if (!config.limits) return std::unexpected(config.limits.error());
  if (!config.admitted_upload_max) return std::unexpected(config.admitted_upload_max.error());
  return limits::admission::Admission::create(*config.limits, *config.admitted_upload_max,
                                              limits::admission::Concurrency::service, std::move(clock));
}

Config::Lookup Config::lookup() const {
  // Captures a copy of the map, so the lookup stays valid after this configuration is gone.
  return [named = named](const char* name) -> std::optional<std::string> {
    auto it = named.find(name);
    if (it == named.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace api

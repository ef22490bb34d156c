/*
 * Answers `storage_status` by measuring the data, model and state folders in one walk and setting
 * the configured data limit beside the sizes. The caller is checked first, then the service must
 * supply a pipeline and its limits, and only then is the disk touched; each failure ends the
 * command with a sentence for the page.
 */
#include "apps/api/jobs/runtime.h"
#include "apps/api/jobs/storage_controls.h"
#include "apps/api/limits/storage.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/storage_controls/internal.h"
#include "apps/desktop/storage_controls/storage_controls.h"
#include "base/result.h"

namespace shell::storage_controls {
namespace {

using security::Caller;
using Json = base::json::Value;
using Sentence = std::unexpected<std::string>;

Answer storage_status(const Services& s, const Caller& caller, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  auto& app = *s.app;
  auto pipeline = app.service->pipeline();
  if (!pipeline) return Sentence(pipeline.error().message);
  const auto& limits = app.service->config().limits;
  if (!limits) return Sentence(limits.error().message);
  // The data folder the pipeline keeps its stores in; Models and State beside it under the root.
  const auto data = (*pipeline)->budget()->root();
  const auto models = app.root / "Models";
  const auto state = app.root / "State";
  // One walk over the three folders: a file hard-linked into several places counts once in each.
  auto walked = blocking(app, "storage measurement", stop,
                         [&](std::stop_token) { return limits::storage::usage(data, models, state); });
  // Two results are nested: the outer one fails when the walk could not be run to its end, the
  // inner one when the measurement itself reports an error.
  if (!walked) return Sentence(std::string(kUsageUnavailable));
  if (!*walked) return Sentence(walked->error().message);
  const auto& measured = **walked;
  const jobs::runtime::storage_controls::StorageUsage usage{.data_bytes = measured.data_bytes,
                                                            .data_limit_bytes = limits->storage_bytes,
                                                            .audio_bytes = measured.audio_bytes,
                                                            .models_bytes = measured.models_bytes,
                                                            .state_bytes = measured.state_bytes};
  return base::json::to_value(usage);
}

}  // namespace

Operations usage_operations(const std::shared_ptr<const Services>& s) {
  Operations ops;
  // Each stored operation shares ownership of the services, so they live as long as it can be
  // called.
  ops["storage_status"] = [s](const Caller& c, const Json&, std::stop_token stop) {
    return storage_status(*s, c, std::move(stop));
  };
  return ops;
}

}  // namespace shell::storage_controls

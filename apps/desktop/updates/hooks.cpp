#include "apps/desktop/updates/hooks.h"

#include <variant>

#include "apps/desktop/tray/system.h"

namespace shell::updates {

void add_install_hooks(Environment& env, std::shared_ptr<api::Service> service, std::weak_ptr<Application> app) {
  env.saved_jobs_pending = [service]() -> std::expected<bool, std::string> {
    auto pipeline = service->pipeline();
    if (!pipeline) return std::unexpected(pipeline.error().message);
    auto unfinished = (*pipeline)->jobs()->recoverable();
    if (!unfinished) return std::unexpected(unfinished.error().message);
    return !unfinished->empty();
  };
  // Settings that cannot be opened have no runtime to stop: the stop is skipped, as it is when the
  // runtime already has nothing running.
  env.deselect_model = [service]() -> std::expected<void, std::string> {
    auto setup = service->setup();
    if (!setup) return {};
    if (!(*setup)->runtime()->desired().has_value()) return {};  // nothing selected: nothing to stop
    auto guard = (*setup)->runtime()->maintenance();
    if (!guard) return std::unexpected(guard.error().message);
    if (auto selected = guard->select(std::nullopt); !selected) return std::unexpected(selected.error().message);
    return {};
  };
  env.model_worker_running = [service] {
    auto setup = service->setup();
    if (!setup) return false;
    const auto worker = (*setup)->runtime()->worker();
    namespace w = local_stt::managed::worker;
    return std::holds_alternative<w::Starting>(worker) || std::holds_alternative<w::Ready>(worker) ||
           std::holds_alternative<w::Stopping>(worker);
  };
  env.recording_off = [app] {
    if (auto locked = app.lock()) system::recording(*locked, false, /*effects=*/false);
  };
}

}  // namespace shell::updates

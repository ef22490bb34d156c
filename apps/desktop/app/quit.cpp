#include "apps/desktop/app/quit.h"

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/tray/system.h"

namespace shell {

void request_quit(const std::shared_ptr<Application>& app) {
  auto& state = *app->state;
  if (state.quitting.exchange(true, std::memory_order_acq_rel)) return;
  (void)records::emit(app->windows, records::Quit{});
  app->timers->after(kQuitFallback, [weak = std::weak_ptr<Application>(app)](std::stop_token) {
    auto locked = weak.lock();
    if (!locked || !locked->state->quitting.load(std::memory_order_acquire)) return;
    // Blocks on the recorder: run it where blocking is allowed, off the timers' thread.
    locked->runtime->post([locked](std::stop_token) { shutdown(locked); });
  });
}

void shutdown(const std::shared_ptr<Application>& app) {
  auto& state = *app->state;
  system::recording(*app, false, /*effects=*/false);
  auto status = state.capture.quiesce();
  const bool secured = status.has_value() && (!status->error || status->drain_confirmed);
  if (!secured) {
    // The retained audio stays with a running application the user can see; recordings may start
    // again, so the abandoned quit does not leave a recorder that refuses every start.
    (void)state.capture.resume();
    state.quitting.store(false, std::memory_order_release);
    (void)app->windows.post([app] { app->windows.show("main"); });
    return;
  }
  app->windows.exit(0);
}

}  // namespace shell

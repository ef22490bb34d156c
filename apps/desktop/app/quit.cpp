#include "apps/desktop/app/quit.h"

#include "apps/api/desktop_settings/setup.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/tray/system.h"

namespace shell {
namespace {

// The local speech model is let go before the process ends, so that its worker process goes with
// the application instead of outliving it: deselected, then its worker awaited for at most 100
// readings 50 ms apart. The deselect is refused while the runtime's maintenance lock is held (its
// own reconcile pass takes it every time the selection changes, a download or a verification holds
// it), so it is tried again at every reading until it is taken. Blocks; not the main thread.
void release_local_model(Application& app, std::stop_token stop) {
  auto setup = app.service->setup();
  if (!setup || !*setup) return;
  const auto& runtime = (*setup)->runtime();
  if (!runtime) return;
  bool deselected = false;
  for (int reading = 0; reading < kWorkerReadings; ++reading) {
    if (!deselected) deselected = !runtime->desired().has_value() || runtime->select(std::nullopt).has_value();
    if (deselected && std::holds_alternative<local_stt::managed::worker::Idle>(runtime->worker())) return;
    if (!app.clock->sleep_for(kWorkerReadingGap, stop)) return;
  }
}

}  // namespace

void request_quit(const std::shared_ptr<Application>& app) {
  auto& state = *app->state;
  if (!state.begin_quitting()) return;
  (void)records::emit(app->windows, records::Quit{});
  app->timers->after(kQuitFallback, [weak = std::weak_ptr<Application>(app)](std::stop_token) {
    auto locked = weak.lock();
    if (!locked || !locked->state->quitting.load(std::memory_order_acquire)) return;
    // Blocks on the recorder: run it where blocking is allowed, off the timers' thread.
    locked->runtime->post([locked](std::stop_token stop) { shutdown(locked, stop); });
  });
}

void shutdown(const std::shared_ptr<Application>& app, std::stop_token stop) {
  auto& state = *app->state;
  // One at a time: a second would let the model go while the first still waits on the worker.
  if (state.shutting_down.exchange(true, std::memory_order_acq_rel)) return;
  system::recording(*app, false, /*effects=*/false);
  auto status = state.capture.quiesce();
  const bool secured = status.has_value() && (!status->error || status->drain_confirmed);
  if (!secured) {
    // The retained audio stays with a running application the user can see; recordings may start
    // again, so the abandoned quit does not leave a recorder that refuses every start.
    (void)state.capture.resume();
    state.shutting_down.store(false, std::memory_order_release);
    state.quitting.store(false, std::memory_order_release);
    (void)app->windows.post([app] { app->windows.show("main"); });
    return;
  }
  release_local_model(*app, stop);
  app->windows.exit(0);
}

}  // namespace shell

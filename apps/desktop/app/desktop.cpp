#include "apps/desktop/app/desktop.h"

#include <utility>

namespace shell {

Desktop::Desktop(std::shared_ptr<Application> app, std::shared_ptr<base::runtime::ThreadPool> requests)
    : app_(std::move(app)), requests_(std::move(requests)) {}

Desktop::~Desktop() { shutdown(); }

void Desktop::attach(std::unique_ptr<platform::shell::WindowShell> windows) {
  // A shell replaced (tests attach a fresh one) is closed first, like one shut down: copies of the
  // old handle are refused from here on instead of reaching the shell that goes now.
  app_->windows.close();
  windows_ = std::move(windows);
  app_->windows = platform::shell::ShellHandle(*windows_);
}

void Desktop::attach(std::shared_ptr<Dispatcher> dispatcher) { dispatcher_ = std::move(dispatcher); }

void Desktop::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  auto& app = *app_;

  // 1. Inputs off: the key hook's watch closes. The hook itself is read by the dictation strand
  // (a page load resets it there) and by task commands, so it goes once those have ended (step 3),
  // with the hotkeys and the tray icon; a press meanwhile finds the strand stopped.
  if (app.state) app.state->begin_quitting();
  // The clipboard restores still waiting for the runtime run now, here: its queue is dropped at
  // the join, and with them the user's clipboard would be neither given back nor the text left
  // plain. Quitting, they wait for no target's read.
  if (app.state) app.state->restores.finish();

  // 2. Stop requested everywhere at once, so that nothing waits for another part's turn.
  if (app.runtime) app.runtime->request_stop();
  if (requests_) requests_->request_stop();
  for (auto& loop : app.loops) loop.request_stop();
  if (app.state) app.state->dictation.request_stop();

  // 3. Joined: after this no thread of the application runs any of its code.
  app.loops.clear();
  if (requests_) requests_->join();
  if (app.runtime) app.runtime->join();
  if (app.timers) app.timers->join();
  // After the pools: a task that asks the dictation strand is answered "stopped", never left waiting.
  if (app.state) app.state->dictation.join();
  // The recording in progress is finished on disk and the microphone let go; nothing records later.
  (void)app.capture.quiesce();
  // Nothing reads them any more: the key hook's threads end, the hotkeys give their grabs back and
  // the tray icon goes.
  app.hook.reset();
  app.keyboard.reset();
  app.hotkeys.reset();
  app.tray.reset();
  app.notices.reset();
  dispatcher_.reset();
  requests_.reset();

  // 4. Windows closed: the handle first, so that whatever still holds a copy of it (a callback the
  // platform keeps, a notice) is refused from here on, then the pages and every callback the shell
  // held.
  app.windows.close();
  windows_.reset();
  app.message = nullptr;

  // 5. The service and the state, dropped here even where a caller still holds the application.
  app.updates.reset();
  app.state.reset();
  app.router.reset();
  app.service.reset();
  app.timers.reset();
  app.runtime.reset();
  app_.reset();
}

}  // namespace shell

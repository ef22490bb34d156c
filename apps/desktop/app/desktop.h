// The desktop application's one owner. run() makes the application's parts and hands them here; the
// owner ends them in one fixed order, so that no task, loop or timer outlives what it calls:
//   1. inputs off: quitting begins, so the key hook's watch closes, and the clipboard restores
//      still waiting run; the key hook, the global hotkeys and the tray icon, which the dictation
//      strand and task commands also read, are let go after step 3, and a press meanwhile finds
//      the strand stopped;
//   2. stop requested: the runtime, the request pool, the timers, the dictation strand and every
//      loop see their stop;
//   3. joined: every loop, pool, timer and strand thread has ended (their pending work dropped),
//      and the recording in progress is finished on disk;
//   4. windows closed: the handle on the window shell refuses every later call and post, then the
//      shell goes, and with it every page;
//   5. the service dropped: the API service, the recorder and the shell state go last.
// Every blocking task watches its stop token, so nothing on the way waits for a time-out.
// shutdown() runs on the main thread once the event loop has ended (or in a test, in its place),
// never from a task of the application; it is idempotent, and the destructor runs it.
#pragma once

#include <memory>

#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "base/runtime/thread_pool.h"
#include "platform/shell/window_shell.h"

namespace shell {

class Desktop {
 public:
  // `requests` serves the main page's /api/ and /native/ requests; the runtime is the
  // application's own.
  Desktop(std::shared_ptr<Application> app, std::shared_ptr<base::runtime::ThreadPool> requests);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The window shell, owned from here on; the application reaches it through its `windows` handle.
  // A shell attached before is closed and destroyed.
  void attach(std::unique_ptr<platform::shell::WindowShell> windows);
  // The dispatcher, kept until the pools that run its tasks have ended.
  void attach(std::shared_ptr<Dispatcher> dispatcher);

  const std::shared_ptr<Application>& application() const { return app_; }
  platform::shell::WindowShell* windows() const { return windows_.get(); }

  void shutdown();

 private:
  std::shared_ptr<Application> app_;
  std::shared_ptr<base::runtime::ThreadPool> requests_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<platform::shell::WindowShell> windows_;
  bool shut_down_ = false;
};

}  // namespace shell

// A desktop application over the in-memory window shell: a temporary data root, a recorder with an
// in-memory microphone, the real API service and router on that root, a fake clock, and the same
// callbacks the program gives the real shell. The test plays the pages and the main thread.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "apps/api/app.h"
#include "apps/api/providers/provider_fake.h"
#include "apps/desktop/app/desktop.h"
#include "apps/desktop/app/operations.h"
#include "apps/desktop/app/panel.h"
#include "apps/desktop/app/run.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/ipc/dispatch.h"
#include "apps/desktop/shell/application.h"
#include "apps/desktop/updates/updates.h"
#include "base/clock_fake.h"
#include "base/fs/file_lock.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "platform/shell/window_shell_fake.h"

namespace shell {

inline constexpr std::string_view kMainPage = "pellwick://localhost/index.html";

class ShellFixture : public testing::Test {
 protected:
  void SetUp() override {
    threads_before_ = threads();
    root_ = dir_ / "root";
    auto store = storage::Store::open(root_ / "Data" / "native-recordings", base::system_clock());
    ASSERT_TRUE(store.has_value());
    capture::Environment env;
    env.microphone = microphone_;
    env.clock = clock_;
    capture::Capture recorder(*store, env);
    auto service = api::Service::create(api::Config::from({{"QUILLO_DATA_DIR", (root_ / "Data").string()},
                                                           {"QUILLO_STATE_DIR", (root_ / "State").string()}}),
                                        clock_, base::system_clock(), providers_);
    runtime_ = std::make_shared<base::runtime::ThreadPool>(2, "test runtime");
    app_ = std::make_shared<Application>(Application{
        {}, clock_, runtime_, std::make_shared<base::runtime::Timers>(clock_, "test timers"), service,
        app(service, "unused-desktop-web-root"), recorder, *store, root_, false,
        std::make_shared<updates::Updates>("0.1.0"), nullptr, {}});
    auto lease = base::fs::FileLock::try_acquire(root_ / "Data" / "desktop.lock");
    ASSERT_TRUE(lease && *lease);
    app_->state = std::make_shared<Shell>(recorder, root_, false, std::move(**lease));
    desktop_ = std::make_unique<Desktop>(app_, runtime_);
    dispatcher_ = std::make_shared<Dispatcher>(shell_operations(app_), runtime_);
    attach_windows();
    for (auto window_spec : {platform::shell::WindowSpec{"main", "index.html", "Pellwick Ziduvid"},
                      platform::shell::WindowSpec{"tray-menu", "desktop-tray.html", "menu"}})
      ASSERT_TRUE(windows_->create_window(window_spec).has_value());
    ASSERT_TRUE(panel_recovery::create_concealed(*app_).has_value());
  }

  // The threads of this process now: their ids and names.
  static std::map<std::string, std::string> threads() {
    std::map<std::string, std::string> named;
    const auto tasks = base::fs::list_dir("/proc/self/task");
    if (!tasks) return named;
    for (const auto& task : *tasks) {
      auto comm = base::fs::read_file(std::filesystem::path("/proc/self/task") / task.name / "comm");
      if (!comm) continue;  // the thread ended while we looked
      while (!comm->empty() && comm->back() == '\n') comm->pop_back();
      named.emplace(task.name, std::move(*comm));
    }
    return named;
  }
  // The threads made since SetUp and still running, by name.
  std::vector<std::string> threads_since_set_up() const {
    std::vector<std::string> names;
    for (const auto& [id, name] : threads())
      if (!threads_before_.contains(id)) names.push_back(name);
    return names;
  }

  // The program's own shutdown, in its order.
  void TearDown() override { desktop_->shutdown(); }

  // A fresh in-memory shell over the current dispatcher, owned by the application's owner.
  void attach_windows() {
    auto windows = std::make_unique<platform::shell::FakeWindowShell>(shell_callbacks(app_, dispatcher_, runtime_),
                                                                      "pellwick://localhost/");
    windows_ = windows.get();
    desktop_->attach(std::move(windows));
    desktop_->attach(dispatcher_);
  }

  // The shell's own commands and `extra` behind a new dispatcher, with a main window only.
  void serve_main(Operations extra) {
    auto ops = shell_operations(app_);
    ops.merge(std::move(extra));
    dispatcher_ = std::make_shared<Dispatcher>(std::move(ops), runtime_);
    attach_windows();
    ASSERT_TRUE(windows_->create_window({"main", "index.html", "Pellwick Ziduvid"}).has_value());
  }

  // Runs `f` on the dictation strand, after everything queued there before it, with the state the
  // strand owns, and returns what `f` returns: how a test sets and reads the dispatch state.
  template <class F>
  auto on_strand(F&& f) {
    using R = std::invoke_result_t<F&, DictationState&>;
    auto answer = app_->state->dictation.ask(std::forward<F>(f));
    if constexpr (std::is_void_v<R>) {
      EXPECT_TRUE(answer) << "the dictation strand has stopped";
    } else {
      EXPECT_TRUE(answer.has_value()) << "the dictation strand has stopped";
      return answer.value_or(R{});
    }
  }
  // Returns once the dictation strand has run everything queued so far (dispatches, relay updates).
  void settle() { on_strand([](DictationState&) {}); }

  // A page's call, answered within the tests' one wait.
  platform::shell::IpcAnswer call(std::string label, std::string command, std::string args = "{}") {
    auto answer = windows_->invoke(std::move(label), std::move(command), std::move(args));
    if (answer.wait_for(base::testing::kWait) != std::future_status::ready) return {false, "no answer"};
    return answer.get();
  }

  base::testing::TempDir dir_;
  std::map<std::string, std::string> threads_before_;  // before the application made any
  std::filesystem::path root_;
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  // The speech providers the service's transcription worker uses; a test sets them before SetUp.
  jobs::runtime::Providers providers_;
  // Called before SetUp by a test that changes or lists jobs itself: the worker claims every queued
  // job, and with a provider that never answers it cannot fail them meanwhile.
  void keep_jobs_unanswered() {
    auto silent = std::make_shared<providers::ProviderFake>();
    silent->script(std::vector<providers::ProviderFake::Step>(16, {.error = std::nullopt, .hang = true, .throws = false}));
    providers_ = {silent};
  }
  std::shared_ptr<platform::MicrophoneFake> microphone_ = capture::stereo_microphone();
  std::shared_ptr<base::runtime::ThreadPool> runtime_;
  std::shared_ptr<Application> app_;
  std::shared_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Desktop> desktop_;
  platform::shell::FakeWindowShell* windows_ = nullptr;  // owned by desktop_
};

}  // namespace shell

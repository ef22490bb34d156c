// What the desktop side shares once the window shell runs: the shell, the shared runtime and
// timers, the API service and router, the recorder and its store, the update state, and the shell
// state once the set-up step has made it. Built by shell::run on the main thread; lives until the
// process exits.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "apps/api/http/router.h"
#include "apps/api/service.h"
#include "apps/desktop/account/google/config.h"
#include "apps/desktop/account/service/service.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/panel/notices.h"
#include "apps/desktop/shell/state.h"
#include "apps/desktop/shortcuts/hook.h"
#include "apps/desktop/storage/store.h"
#include "base/clock.h"
#include "base/runtime/thread_pool.h"
#include "base/runtime/timers.h"
#include "platform/frontmost/frontmost.h"
#include "platform/keychain.h"
#include "platform/keys/global_shortcuts.h"
#include "platform/keys/key_hook.h"
#include "platform/shell/shell_handle.h"
#include "platform/sound/sound.h"
#include "platform/tray/tray.h"

namespace shell {

// The updates module works on the shell state, so the application names its state by declaration
// only; whoever reads it includes "apps/desktop/updates/updates.h".
namespace updates {
struct Updates;
}

struct Application {
  // The window shell, through a handle that refuses every call once the owner has closed the
  // windows, so a task that outlives them does nothing rather than reach a shell that is gone. Set
  // before any window exists.
  platform::shell::ShellHandle windows;
  std::shared_ptr<base::Clock> clock;
  std::shared_ptr<base::runtime::ThreadPool> runtime;  // the shared runtime for task commands and loops
  std::shared_ptr<base::runtime::Timers> timers;
  std::shared_ptr<api::Service> service;
  std::shared_ptr<const http::Router> router;
  capture::Capture capture;
  storage::Store store;
  std::filesystem::path root;
  bool probe = false;
  std::shared_ptr<updates::Updates> updates;
  // Made by the set-up step on the main thread before the first window; never replaced.
  std::shared_ptr<Shell> state;
  // The long-lived loops (status loop, job forwarder); after everything they use, so they stop
  // and join before it goes.
  std::vector<std::jthread> loops;
  // The tray icon (the loops never touch it); installed by the set-up step.
  std::shared_ptr<platform::tray::Tray> tray = nullptr;

  // The keyboard: the watch the key hook opens and the global hotkeys (none in tests that do not
  // give them); the key hook itself once the set-up step has started it.
  std::shared_ptr<platform::keys::KeyHook> keyboard = nullptr;
  std::shared_ptr<platform::keys::GlobalShortcuts> hotkeys = nullptr;
  std::unique_ptr<shortcuts::Hook> hook = nullptr;
  // The frontmost application, for the delivery targets; none where the platform offers none.
  std::shared_ptr<platform::frontmost::Frontmost> frontmost = nullptr;
  // Short notices on the floating panel.
  std::shared_ptr<Notices> notices = nullptr;
  // Sizes and places the floating panel for a preferences record (and hides it when it is off);
  // the panel's owner fills it, and an accepted change of the preferences calls it. Any thread.
  std::function<void(const preferences::Preferences&)> place_panel = nullptr;
  // A message dialog that is not waited for (title, text); none in tests.
  std::function<void(std::string title, std::string text)> message = nullptr;
  // The start and stop cues; none where the platform offers none. Played on the main thread.
  std::shared_ptr<platform::sound::Sound> sound = nullptr;
  // The verified resources folder of the installation; empty when it is not known.
  std::filesystem::path resources = {};
  // The program that opens folders, web pages and mail addresses, by its absolute path so that no
  // folder on PATH can stand in for it.
  std::filesystem::path opener = "/usr/bin/xdg-open";
  // Where the login item lives and what it starts; the default says none may be made.
  system::Launcher launcher = {};
  // Where provider keys and the account session live.
  std::shared_ptr<platform::Keychain> keychain = nullptr;
  // The identity endpoints this run talks to: run-time configuration read once at start.
  account::google::Endpoints sign_in_endpoints = {};
  // The sign-in client's project, key and client: the build's, never read at run time; tests give
  // their stand-in's. Absent while the build's are placeholders.
  std::optional<account::google::Config> sign_in_config = account::google::Config::embedded();
  // The account service and Firestore bases of the sensitive account operations.
  account::cleanup::Bases account_service_bases = {};
  // The one account service, made by the set-up step before the first window; never replaced.
  std::shared_ptr<account::Service> account = nullptr;
};

}  // namespace shell

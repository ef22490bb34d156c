// Self-update state and its commands. A check reads the channel feed, authenticates the signed
// release and holds it to the installation, the clock and the rollback record; a download reads
// the artifact into memory and verifies it against the signed manifest and the plug-in's own
// signature; an install re-verifies everything after recording and the local model have stopped,
// hands the bytes to the installer and restarts. At most one of these runs at a time (the
// operation gate is only ever tried); status and cancel never wait for them.
//
// Nothing downloaded is unpacked or run before every check has passed, and the installer checks
// the unpacked tree again before it replaces the installed one. A failed install clears
// `quitting`, so dictation is allowed again at once.
//
// Thread-safe. check, download and install block for their transfers and disk work: call them on
// the runtime, never the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "apps/desktop/shell/state.h"
#include "apps/desktop/updates/installer/plugin.h"
#include "apps/desktop/updates/security/fetch.h"
#include "apps/desktop/updates/security/release.h"
#include "base/clock.h"
#include "base/sync/gate.h"

namespace shell::updates {

struct View {
  std::string installed;
  std::optional<std::string> available;
  std::optional<std::string> notes;
  std::string stage = "unchecked";
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> checked_at;
  std::optional<std::string> error;
};

std::string to_json(const View& view);

// What the update commands use beyond the shell state. The defaults are this build's settings;
// tests route the transport to their own server and give their own installer.
struct Environment {
  std::string platform;                  // the feed's platform key for this build
  std::optional<std::string> trust_key;  // none: "Missing updater trust key."
  std::optional<std::string> endpoint;   // the channel template; none: "Missing update endpoint."
  update_security::Transport transport;
  std::chrono::milliseconds check_deadline{std::chrono::seconds(30)};
  std::shared_ptr<updater::Installer> installer;  // none: installing fails
  std::function<void()> restart;                  // after a successful install
  // Unfinished saved transcription jobs: true when one remains, a sentence when it cannot be told.
  std::function<std::expected<bool, std::string>()> saved_jobs_pending;
  // Deselects the local speech model; none when the settings are unavailable (the stop is skipped).
  std::function<std::expected<void, std::string>()> deselect_model;
  std::function<bool()> model_worker_running;
  std::function<void()> recording_off;  // the tray's recording mark
};

// This build's environment: its platform key, trust key and channel template, no installer.
Environment build_environment();

// The installer of the tree that holds `executable` (<tree>/bin/<program>): an unpacked tree
// replaces it only when its packaged runtime manifest verifies and it holds that program.
std::shared_ptr<updater::Installer> tree_installer(const std::filesystem::path& executable);

struct Pending {
  std::optional<updater::Update> update;
  std::optional<std::string> staged;
  std::optional<update_security::Release> release;
};

struct Updates {
  explicit Updates(std::string installed, Environment environment = build_environment())
      : env(std::move(environment)) {
    view_.installed = std::move(installed);
  }

  const Environment env;
  std::mutex control;
  std::optional<std::stop_source> cancel;  // the running download's, under `control`
  base::sync::Gate operation;              // held by a running check, download, install or reset
  Pending pending;                         // touched only while holding `operation`

  // The view, with `installed` filled in.
  View view() const {
    std::lock_guard lock(view_lock_);
    return view_;
  }
  const std::string& installed() const { return view_.installed; }
  template <class F>
  void change_view(F&& change) {
    std::lock_guard lock(view_lock_);
    change(view_);
  }

 private:
  mutable std::mutex view_lock_;
  View view_;
};

inline constexpr std::string_view kBusy = "An update operation is already running.";
inline constexpr std::string_view kCheckFirst = "Check for an available update first.";
inline constexpr std::string_view kDownloadFirst = "Download the update first.";
inline constexpr std::string_view kCanceled = "Update download canceled.";
inline constexpr std::string_view kBusyDictating = "Finish recording and transcription before updating.";
inline constexpr std::string_view kInstallerFailed = "The installer could not start. Try again, or use the downloaded installer.";
inline constexpr std::string_view kPublisherSignature = "The publisher signature could not be verified.";

using Result = std::expected<View, std::string>;

// updates_check, updates_download, updates_install: the view, or the sentence of a refusal before
// any work. Failures during the work are in the view.
Result check(Updates& updates, Shell& shell, base::Clock& clock);
Result download(Updates& updates, Shell& shell, base::Clock& clock);
// On success the restart has been asked for and the view says "installing".
Result install(Updates& updates, Shell& shell, base::Clock& clock);

// updates_cancel: stops a running download, or with no operation running forgets the found
// release and any staged artifact and returns the view to "unchecked"; refused while a check or
// an installation runs.
std::expected<void, std::string> cancel(Updates& updates);

}  // namespace shell::updates

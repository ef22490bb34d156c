// The one shell state of the process: the handles, flags and small pieces of dictation state that
// every IPC command body, handler and background loop of the desktop side reaches for. Created once
// by the set-up step and shared until the process exits. Every field carries its own lock or is
// atomic, and no lock covers two fields; only the storage gate is held across waits.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apps/api/transcription/request.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/delivery/table.h"
#include "apps/desktop/preferences/preferences.h"
#include "apps/desktop/shell/stop_times.h"
#include "base/fs/file_lock.h"
#include "base/json/document.h"
#include "base/sync/gate.h"

namespace shell {

// A value behind its own mutex, taken only for the statements that read or replace it.
template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Takes the value out, leaving the default.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  // Runs `f` on the value under the lock: for a change that reads and writes in one step.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct Shell {
  Shell(capture::Capture recorder, std::filesystem::path data_root, bool probe_mode, base::fs::FileLock data_lease)
      : capture(std::move(recorder)), root(std::move(data_root)), probe(probe_mode), lease(std::move(data_lease)) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // ---- handles and configuration, never replaced ----
  const capture::Capture capture;
  const std::filesystem::path root;  // the data root (the probe folder in probe mode)
  const bool probe;
  // Data/desktop.lock, exclusively locked: holding it is its purpose, until the process exits.
  const base::fs::FileLock lease;

  // ---- gates and flags ----
  // Keeps dictation starts, imports and storage maintenance apart: imports and preview reads wait
  // for it, every other holder only tries it.
  base::sync::Gate storage;
  std::atomic<bool> quitting{false};
  std::atomic<bool> history_reloading{false};
  std::atomic<bool> capturing_shortcut{false};
  std::atomic<bool> held{false};
  // The tray menu window is on screen (opened by a click on the tray icon).
  std::atomic<bool> tray_menu_open{false};
  std::atomic<std::uint64_t> waiting_count{0};

  // ---- dictation state ----
  Guarded<std::optional<base::json::Value>> last_snapshot;
  Guarded<std::optional<std::string>> pending_start;
  Guarded<std::optional<std::pair<std::string, std::string>>> hold_target;   // (epoch, session id)
  Guarded<std::optional<std::pair<std::string, std::string>>> mode_request;  // (session id, mode id)
  Guarded<std::optional<std::chrono::steady_clock::time_point>> press_instant;
  Guarded<StopTimes> stop_times;
  // The delivery sessions and delivered jobs; its lock is the delivery mutex.
  Guarded<delivery::Delivery> delivery;
  // Recordings whose live preview loop runs: one loop per recording, and only its loop removes it.
  Guarded<std::set<base::Uuid>> running_previews;
  // The options of the latest live preview (cleanup off), taken by the capture stop to start the
  // early final transcription; at most one entry.
  Guarded<std::map<base::Uuid, ::transcription::TranscriptionOptions>> early_final;

  // ---- shortcuts ----
  // Read by dispatch, the key hook and the mode shortcuts; set by the set-up step from the file.
  Guarded<preferences::Preferences> preferences;
  // The mode hotkeys registered now, each with its mode id, and those held down (to ignore repeats).
  Guarded<std::vector<std::pair<platform::keys::Hotkey, std::string>>> registered_mode_shortcuts;
  Guarded<std::vector<platform::keys::Hotkey>> held_mode_shortcuts;
};

}  // namespace shell

// The one shell state of the process: the handles, flags and small pieces of state that every IPC
// command body, handler and background loop of the desktop side reaches for. Created once by the
// set-up step and shared until the process exits. The dictation dispatch state belongs to one
// thread, the dictation strand, and has no lock; every other field carries its own lock or is
// atomic, and no lock covers two fields; only the storage gate is held across waits.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "apps/api/transcription/request.h"
#include "apps/desktop/account/link/account.h"
#include "apps/desktop/capture/service.h"
#include "apps/desktop/delivery/restores.h"
#include "apps/desktop/delivery/table.h"
#include "apps/desktop/panel/state.h"
#include "apps/desktop/panel/window_memory.h"
#include "apps/desktop/portable/portable.h"
#include "apps/desktop/preferences/preferences.h"
#include "apps/desktop/shell/stop_times.h"
#include "apps/desktop/shell/storage_preview.h"
#include "apps/desktop/system/options.h"
#include "apps/desktop/tray/menu/clicks.h"
#include "apps/desktop/tray/menu/facts.h"
#include "apps/desktop/tray/menu/watcher.h"
#include "base/fs/file_lock.h"
#include "base/check.h"
#include "base/clock.h"
#include "base/json/document.h"
#include "base/runtime/thread_pool.h"
#include "base/runtime/with_deadline.h"
#include "base/sync/gate.h"
#include "base/uuid.h"
#include "platform/keys/global_shortcuts.h"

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

// What a start, stop or cancel is decided from, and what the session relay keeps of the main page's
// session. Plain fields: only the dictation strand reads or writes them, so a check that reads two
// of them sees one state.
struct DictationState {
  // The main page's last session snapshot.
  std::optional<base::json::Value> last_snapshot;
  // The session of a start sent to the page and not settled by it yet.
  std::optional<std::string> pending_start;
  std::optional<std::pair<std::string, std::string>> hold_target;   // (epoch, session id)
  std::optional<std::pair<std::string, std::string>> mode_request;  // (session id, mode id)
  // When the recording chord went down; taken by the start it causes.
  std::optional<std::chrono::steady_clock::time_point> press_instant;
  // A start asked for before the main page's first state arrived: the shortcut pressed while the
  // program was still starting. Served when that state arrives, unless it was taken back or given
  // up on meanwhile; its text goes to the application that was in front when it was asked for.
  struct EarlyStart {
    std::optional<std::string> mode;
    std::chrono::steady_clock::time_point at;
    std::optional<delivery::Target> front;
  };
  std::optional<EarlyStart> early_start;
  StopTimes stop_times;
  // The recording chord is held (a hold in progress).
  bool held = false;
  // The settings page is recording a new shortcut: no chord dictates meanwhile.
  bool capturing_shortcut = false;
  // Sessions waiting for their transcription, as the main page counts them.
  std::uint64_t waiting_count = 0;
  // The mode hotkeys held down now, so that their key repeats start nothing.
  std::vector<platform::keys::Hotkey> held_mode_shortcuts;
};

// The one thread that owns the DictationState: every dispatch (from the key hook, a global hotkey,
// the tray, the panel or a mode shortcut) and every session relay update is a task here, run one at
// a time in the order posted. post() never waits, so the key hook and the main thread hand work
// over without blocking. ask() posts and waits for the answer: for command tasks and loops that
// need a value; never from the strand itself (PZ_CHECK), and the strand's own tasks wait for no
// other thread, so no caller can be waiting on a thread that waits for it. From the owner's stop
// request on, posts are refused and asks answer nothing; it joins the strand at its join step.
class DictationStrand {
 public:
  using Task = std::move_only_function<void(DictationState&)>;

  DictationStrand() : thread_(1, "dictation") {}
  DictationStrand(const DictationStrand&) = delete;
  DictationStrand& operator=(const DictationStrand&) = delete;

  // Queues `task` behind every task posted before it; false (the task dropped) once stopped. Any
  // thread, the strand included.
  bool post(Task task) {
    return thread_.post([this, task = std::move(task)](std::stop_token) mutable { task(owned()); });
  }

  // Runs `f` on the strand after every task posted before it and returns its value (true for a
  // function that returns nothing); nullopt (false) when the strand stopped first. Blocks for the
  // tasks queued ahead; any thread but the strand's.
  template <class F>
  auto ask(F&& f) {
    using R = std::invoke_result_t<F&, DictationState&>;
    auto done = base::runtime::with_deadline(thread_, "dictation strand",
                                             {*clock_, base::Clock::Instant::max(), stopping_.get_token()},
                                             [&](std::stop_token) { return f(owned()); });
    if constexpr (std::is_void_v<R>) {
      return done.has_value();
    } else {
      return done ? std::optional<R>(std::move(*done)) : std::nullopt;
    }
  }

  // True on the strand's thread. Any thread.
  bool is_current() const { return thread_.runs_tasks_on_current_thread(); }
  // Queued tasks never start, later posts are refused, and every ask not yet answered answers
  // nothing now (one whose task runs waits for it to end). The pool drops its queue only at the
  // join, and the owner joins the loops that ask before that: were asks left waiting for the drop,
  // a loop caught asking would hold up its own join forever. Does not wait.
  void request_stop() {
    stopping_.request_stop();
    thread_.request_stop();
  }
  // Stops and waits for the task running now; idempotent; never from the strand.
  void join() {
    stopping_.request_stop();
    thread_.join();
  }

 private:
  DictationState& owned() {
    PZ_DCHECK_ON(owner_);
    return state_;
  }

  // Real time only for the wait of an ask, which never times out: a test's fake clock is not
  // disturbed by it.
  std::shared_ptr<base::Clock> clock_ = base::system_clock();
  std::stop_source stopping_;
  base::ThreadChecker owner_{base::ThreadChecker::Detached{}};
  DictationState state_;
  // Last: joined before the state its tasks use goes.
  base::runtime::ThreadPool thread_;
};

struct Shell {
  Shell(capture::Capture recorder, std::filesystem::path data_root, bool probe_mode, base::fs::FileLock data_lease)
      : capture(std::move(recorder)), root(std::move(data_root)), probe(probe_mode), lease(std::move(data_lease)) {}
  // The strand's tasks use the fields below it: it ends before they go.
  ~Shell() { dictation.join(); }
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
  // Set through begin_quitting(); an abandoned quit or install clears it again.
  std::atomic<bool> quitting{false};
  // Called by begin_quitting(): the key hook's waker, whose watch waits for keys with no time-out
  // and closes when woken. Empty until the key hook starts.
  Guarded<std::function<void()>> quitting_begun;
  // Sets `quitting`; false when it was set already. Any thread.
  bool begin_quitting() {
    if (quitting.exchange(true, std::memory_order_acq_rel)) return false;
    if (auto wake = quitting_begun.get()) wake();
    return true;
  }
  // A shutdown is under way: the page's quit_ready and the quit's fallback can both ask for one,
  // and the fallback falls due while a shutdown still waits for the speech worker.
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> history_reloading{false};
  // What the status loop sent last, so that a pass finding the same sends nothing: an idle
  // application would otherwise wake the main page ten times a second, and the panel's page twice,
  // to be told nothing new. A page loaded since is owed the state again, so its load forgets it.
  struct StatusSent {
    std::optional<capture::Status> capture;  // to the main page
    std::optional<std::string> model;        // the model state's payload, to the panel's page
  };
  Guarded<StatusSent> status_sent;
  // The job of the main page's last snapshot while it is queued or being transcribed, which the
  // status loop sends the page each pass: kept by the dictation strand beside the snapshot, so that
  // the loop reads it without a turn on the strand ten times a second.
  Guarded<std::optional<base::Uuid>> snapshot_job;
  // The storage deletion the user reviewed last; replaced by each new review.
  Guarded<std::optional<storage_controls::Preview>> storage_preview;
  // ---- the tray menu: whether it counts as shown, where it opens, what it shows ----
  struct TrayMenu {
    tray::Clicks clicks;
    // The facts the watcher gathered last; none before the first gathering.
    Guarded<std::optional<tray::Facts>> facts;
    // The payload sent to the page last, so that a page that loads later can ask for it.
    Guarded<std::optional<base::json::Value>> payload;
    // What the icon shows now: its state and pixel size.
    struct Shown {
      std::uint8_t state = 0;
      std::uint32_t size = 0;
    };
    Guarded<Shown> icon;
    // When the current recording started, in milliseconds since the epoch.
    Guarded<std::optional<std::uint64_t>> recording_since;
    // The watcher's and the icon loop's wake signals.
    tray::Signals signals;
    // The facts' one-time scan of every job has been done.
    std::atomic<bool> jobs_scanned{false};
    // The icon is installed and its loops run.
    std::atomic<bool> installed{false};
  };
  const std::shared_ptr<TrayMenu> tray_menu = std::make_shared<TrayMenu>();

  // ---- the floating panel: watchdog health, dismissed dictation, notices, theme ----
  const std::shared_ptr<panel::PanelState> panel = std::make_shared<panel::PanelState>();
  // The main window's remembered frame, filled once the main window is prepared.
  const std::shared_ptr<window_memory::Slot> window_memory = std::make_shared<window_memory::Slot>();

  // ---- dictation dispatch: its state and the thread that owns it ----
  DictationStrand dictation;

  // ---- delivery and preview ----
  // The delivery sessions and delivered jobs; its lock is the delivery mutex.
  Guarded<delivery::Delivery> delivery;
  // The clipboard restores handed over by sent pastes; a quit finishes those still waiting.
  delivery::Restores restores;
  // Recordings whose live preview loop runs: one loop per recording, and only its loop removes it.
  Guarded<std::set<base::Uuid>> running_previews;
  // The options of the latest live preview (cleanup off), taken by the capture stop to start the
  // early final transcription; at most one entry.
  Guarded<std::map<base::Uuid, ::transcription::TranscriptionOptions>> early_final;

  // ---- shortcuts ----
  // Read by dispatch, the key hook and the mode shortcuts; set by the set-up step from the file.
  Guarded<preferences::Preferences> preferences;
  // The preferences file failed to load and the defaults stand in: the next write sets the file
  // aside before replacing it.
  std::atomic<bool> preferences_damaged{false};

  // ---- system options ----
  // launch_at_login as the login item said when last asked.
  Guarded<system::Settings> system;
  // State/system.json failed to load and the defaults stand in: the next save sets it aside.
  std::atomic<bool> system_damaged{false};
  // ---- account and sync: set once by the set-up step, before the sync loop starts ----
  // The account service as the sync and history code reach it.
  std::shared_ptr<account::link::Account> accounts;
  // The account-sync object: the history, the engine and the sync loop's wake signal.
  std::shared_ptr<portable::Portable> portable;

  // The mode hotkeys registered now, each with its mode id.
  Guarded<std::vector<std::pair<platform::keys::Hotkey, std::string>>> registered_mode_shortcuts;
};

}  // namespace shell

#include "apps/desktop/app/setup.h"

#include <fmt/format.h>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/desktop/account/service/link.h"
#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/panel.h"
#include "apps/desktop/app/window_place.h"
#include "apps/desktop/app/reconcile.h"
#include "apps/desktop/app/startup_log.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/dictation/hotkeys.h"
#include "apps/desktop/dictation/mode_shortcuts.h"
#include "apps/desktop/history_sync/history_sync.h"
#include "apps/desktop/history_sync/stored_history.h"
#include "apps/desktop/portable/binding.h"
#include "apps/desktop/portable/loop.h"
#include "apps/desktop/probe/probe.h"
#include "apps/desktop/sign_in/account.h"
#include "apps/desktop/system/commands/commands.h"
#include "apps/desktop/tray/system.h"
#include "apps/desktop/tray/tray.h"
#include "base/log/log.h"
#include "base/result.h"

namespace shell {
namespace {

void mark(const Application& app, std::string_view text) { startup_log::mark(app.root, text, app.clock->unix_ms()); }


// The account service as the sync code sees it, the transcript history with its lifecycle
// participant, the sync object and the sync loop, in that order, so the loop finds everything it
// uses in place.
void start_account_sync(Application& app) {
  auto& state = *app.state;
  state.accounts = account::as_link(*app.account);
  // Opening touches no file and cannot fail: the documents are opened by each call, so a damaged
  // or unwritable history shows as "storage_failed" in its own commands and never stops start-up.
  std::shared_ptr<history::History> history = std::make_shared<history_sync::StoredHistory>(
      account_sync::history::History::open_with_accounts(app.root / "State" / "account-history",
                                                         app.root / "Accounts", app.clock));
  state.accounts->register_participant(std::make_shared<history_sync::Participant>(history));
  state.portable = std::make_shared<portable::Portable>(app.root / "State", history, app.service->changes(),
                                                        portable::open_engine(app.service, app.clock));
  // Without a client every remote answers "unavailable"; the loop then only keeps its cadence.
  auto client = account_sync::firestore::client();
  if (!client) base::log::warning("account sync: no HTTP client for Firestore");
  portable::Loop loop{state.portable,
                      state.accounts,
                      app.clock,
                      portable::Endpoint{.client = client ? *client : nullptr},
                      [&app](std::string_view kind) { portable::emit(app.windows, kind); },
                      [jobs = history_sync::pipeline_jobs(app.service)](history::History& h) {
                        return history_sync::observe(h, jobs);
                      },
                      nullptr};
  app.loops.emplace_back([loop = std::move(loop)](std::stop_token stop) { portable::drive(loop, stop); });
}

}  // namespace

std::expected<void, std::string> setup(const std::shared_ptr<Application>& app, const Launch& launch) {
  const bool login = launch.hidden || system::launched_at_login();

  auto lease = base::fs::FileLock::try_acquire(app->root / "Data" / "desktop.lock");
  if (!lease) {
    base::fs::log_cause("taking the data lease", lease.error());
    return std::unexpected(std::string(kLeaseUnavailable));
  }
  if (!*lease) return std::unexpected(std::string(kDataInUse));
  mark(*app, "data lease acquired");

  // Damaged settings never keep the application from starting: the defaults stand in, the damaged
  // file stays as it is until the next save sets it aside, and the user hears of it once start-up
  // is done.
  auto prefs = preferences::load(app->root);
  app->state = std::make_shared<Shell>(app->capture, app->root, app->probe, std::move(**lease));
  std::vector<std::string> damaged;
  if (prefs) {
    app->state->preferences.set(std::move(*prefs));
  } else {
    base::log::error("preferences: starting with the defaults: " + prefs.error());
    app->state->preferences_damaged.store(true);
    damaged.push_back(std::move(prefs).error());
  }
  if (auto sentence = system::load(*app)) damaged.push_back(std::move(*sentence));
  // The account service exists before any window can call an account command.
  sign_in::setup(*app, [root = app->root, clock = app->clock](std::string_view line) {
    startup_log::mark(root, line, clock->unix_ms());
  });
  start_account_sync(*app);
  auto tell_damaged = [&] {
    if (damaged.empty() || !app->message) return;
    std::string text;
    for (const auto& sentence : damaged) text += (text.empty() ? "" : "\n") + sentence;
    app->message(std::string(kSettingsTitle), text);
  };

  if (!reconcile(*app->service, app->capture, app->store)) return std::unexpected(std::string(kNotReconciled));
  mark(*app, "saved jobs ready");

  const bool visible = !login && !app->probe && !launch.autostart;
  platform::shell::WindowSpec main_window{
      .label = "main", .page = "index.html", .title = "Pellwick Ziduvid", .visible = visible};
  // Linux draws no menu bar (the page draws its own frame): the Settings item is its accelerator.
  main_window.accelerators = {{std::string(kSettingsAccelerator), std::string(kSettingsItem)}};
  TRY(app->windows.create_window(window_place::prepare(*app, std::move(main_window))));
  app->notices = panel_notices(app);
  app->place_panel = panel_placement(app);
  TRY(panel_recovery::create_concealed(*app));
  mark(*app, "main window and panel created");
  position(*app, app->state->preferences.get());
  if (app->probe) {
    // The probe run stops here: no job forwarding, status loop, tray, shortcuts or key hook.
    system::probe_overlay(*app);
    TRY(probe::start_self_check(*app));
    return {};
  }

  if (!app->service->pipeline()) return std::unexpected(std::string(kNoSavedJobs));
  start_job_forwarder(*app);
  panel_recovery::start(*app);
  start_status_loop(*app);
  // The speech settings start the local speech worker of the chosen model and keep it reconciled;
  // opened off the main thread, since that may read and check model files. A failure is retried
  // by the first page request that needs the settings.
  (void)app->runtime->post([service = app->service](std::stop_token) {
    if (auto opened = service->setup(); !opened)
      base::log::warning(fmt::format("speech settings did not open at start: {}", opened.error().message));
  });

  TRY(create_tray_menu(*app));
  TRY(tray::install(app, open_tray_menu));
  mark(*app, "tray installed");

  // Mode settings that cannot be read leave the modes without shortcuts; start-up goes on.
  if (auto modes = app->service->modes()) {
    if (auto settings = (*modes)->settings()) {
      if (auto done = mode_shortcuts::initialize(*app, *settings); !done && app->message)
        app->message(std::string(mode_shortcuts::kTitle), done.error());
    }
  }
  TRY(start_shortcuts(app));
  mark(*app, "setup complete");
  tell_damaged();
  return {};
}

}  // namespace shell

#include "apps/desktop/app/panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "apps/api/latency/trace.h"
#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/window_place.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/dictation/dictation.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/panel/placement.h"
#include "apps/desktop/panel/recovery.h"
#include "apps/desktop/panel/shown.h"
#include "apps/desktop/tray/tray.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/runtime/firewall.h"
#include "base/uuid.h"

namespace shell {
namespace {

using Json = base::json::Value;
using security::Caller;
using platform::shell::Point;

constexpr std::string_view kPanel = "overlay";

panel_health::Duration since_start(const Application& app) {
  return std::chrono::duration_cast<panel_health::Duration>(app.clock->now().time_since_epoch());
}

std::optional<Point> remembered(const preferences::Preferences& p) {
  if (!p.position) return std::nullopt;
  return Point{static_cast<int>(p.position->x), static_cast<int>(p.position->y)};
}

// The last snapshot and the waiting count, copied off the dictation strand.
std::optional<std::pair<std::optional<Json>, std::uint64_t>> dictation_view(Application& app) {
  if (app.state->dictation.is_current()) return std::nullopt;
  return app.state->dictation.ask(
      [](DictationState& d) { return std::pair<std::optional<Json>, std::uint64_t>{d.last_snapshot, d.waiting_count}; });
}

std::string sync_payload(Application& app, std::uint64_t nonce, const std::optional<Json>& snapshot,
                         std::uint64_t waiting) {
  const auto theme = app.state->panel->theme();
  return fmt::format(R"({{"nonce":{},"presentation":false,"snapshot":{},"preferences":{},"theme":{},"waiting":{}}})",
                     nonce, snapshot ? snapshot->dump() : "null", preferences::to_json(app.state->preferences.get()),
                     theme ? *theme : "null", waiting);
}

panel_recovery::Missed missed_of(const panel_health::Pass& pass) {
  double load[1] = {0};
  (void)getloadavg(load, 1);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pass.missed).count();
  return {.page_ended = pass.gone, .missed_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)),
          .load = load[0]};
}

// Until the panel's page has drawn a state sent to it, its window shows nothing: a page still
// loading, or one whose process ended, would be a bare or black box where the pill belongs.
void conceal(Application& app) {
  app.state->panel->page_ready.store(false, std::memory_order_relaxed);
  app.windows.set_concealed(kPanel, true);
}

// The page answered after it drew what it was sent: a challenge (whose snapshot it drew before
// answering) or a paint report. Only a page that said it is ready since the window was concealed
// counts; what reaches us before that is from the document the window no longer shows.
void reveal_if_drawn(Application& app) {
  if (app.state->panel->page_ready.load(std::memory_order_relaxed)) app.windows.set_concealed(kPanel, false);
}

// Steps 7 to 9 of a pass, on the main thread.
void recover_on_main(Application& app, panel_health::Pass pass, const std::optional<Json>& snapshot,
                     std::uint64_t waiting) {
  auto& state = *app.state;
  if (!app.windows.exists(kPanel)) {
    if (state.quitting.load(std::memory_order_acquire)) return;
    const bool made = panel_recovery::create_concealed(app).has_value();
    panel_recovery::record(app, "missing_window_recreate", made);
    return;
  }
  const auto visible = app.windows.is_visible(kPanel);
  const auto minimized = app.windows.is_minimized(kPanel);
  // A window whose page ended goes below, to be made again: showing it first would show nothing,
  // and while the panel is not wanted would also take it as wanted.
  if (!pass.gone && visible && minimized && (!*visible || *minimized)) {
    position(app, state.preferences.get());
    app.windows.set_keep_above(kPanel, true);
    panel_recovery::visibility(app, true);
    app.windows.unminimize(kPanel);
    app.windows.show(kPanel);
    panel_recovery::record(app, "restore_visibility", true);
  }
  switch (pass.step) {
    case panel_health::Step::challenge:
      if (records::emit(app.windows, records::PanelSync{sync_payload(app, pass.nonce, snapshot, waiting)})) {
        // The page's time to answer starts now, not when the pass decided to ask.
        std::lock_guard lock(state.panel->health_mutex);
        state.panel->health.deliver(since_start(app), pass.nonce);
      }
      break;
    case panel_health::Step::reload:
      panel_recovery::record(app, "unresponsive_reload", app.windows.reload(kPanel), missed_of(pass));
      break;
    case panel_health::Step::destroy:
      panel_recovery::record(app, "unresponsive_destroy", app.windows.destroy(kPanel), missed_of(pass));
      // A page that is gone is made again now, hidden, rather than when the panel is next wanted.
      if (pass.gone && !state.quitting.load(std::memory_order_acquire))
        panel_recovery::record(app, "missing_window_recreate", panel_recovery::create_concealed(app).has_value());
      break;
    case panel_health::Step::none:
      break;
  }
}

// The snapshot the page acted on is still the last one: equal epoch and revision, or both absent.
bool same_view(const Json& snapshot, const records::OverlayAction& a) {
  const auto e = snapshot.find("epoch");
  const bool has_epoch = e != snapshot.end() && e->is_string();
  if (has_epoch ? (!a.epoch || *a.epoch != e->get<std::string>()) : a.epoch.has_value()) return false;
  const auto r = snapshot.find("revision");
  const bool has_revision = r != snapshot.end() && r->is_number_unsigned();
  if (has_revision ? (!a.revision || *a.revision != r->get<std::uint64_t>()) : a.revision.has_value()) return false;
  return true;
}

Answer shown_report(Application& app, const records::OverlayAction& a) {
  const auto invalid = std::unexpected(std::string(kInvalidAction));
  if (!a.shown) return invalid;
  auto report = base::json::from_value<records::PanelShown>(*a.shown);
  if (!report) return invalid;
  const auto id = base::Uuid::parse(report->session_id);
  if (!id || (report->state != "requesting" && report->state != "capturing")) return invalid;
  const std::string_view stage = report->state == "requesting" ? "panel_opening" : "panel_listening";
  auto& traces = app.service->latency()->traces;
  latency::mark_at_wall(traces, *id, fmt::format("{}_received", stage), report->received_ms);
  latency::mark_at_wall(traces, *id, fmt::format("{}_painted", stage), report->painted_ms);
  if (report->via == "event" || report->via == "sync")
    latency::detail(traces, *id, fmt::format("{}_via", stage), Json(report->via));
  return nullptr;
}

// The page (re)loaded: everything it shows, in the order it draws it.
void replay(Application& app) {
  (void)records::emit(app.windows, records::PanelPreferences{preferences::to_json(app.state->preferences.get())});
  if (auto theme = app.state->panel->theme()) (void)records::emit(app.windows, records::PanelTheme{*theme});
  // Behind every relay update already queued, so the page never sees an older snapshot last.
  (void)app.state->dictation.post([&app](DictationState& d) {
    if (d.last_snapshot) (void)records::emit(app.windows, records::SessionRelay{*d.last_snapshot});
    (void)records::emit(app.windows, records::WaitingCount{static_cast<std::uint32_t>(d.waiting_count)});
  });
}

Answer overlay_action(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, kPanel));
  const auto a = TRY(records::read<records::OverlayAction>(args));
  if (a.action == "start" || a.action == "stop" || a.action == "cancel" || a.action == "retry") {
    dispatch_full(app, a.action);
  } else if (a.action == "open") {
    reveal(app);
  } else if (a.action == "drag") {
    app.windows.begin_drag(kPanel);
  } else if (a.action == "dismiss") {
    // On the strand, which owns the last snapshot: checked against it and dismissed in one step.
    (void)app.state->dictation.post([&app, a](DictationState& d) {
      if (!d.last_snapshot || !same_view(*d.last_snapshot, a)) return;
      app.state->panel->set_dismissed(session_of(*d.last_snapshot));
      tray::sync(app);
      if (app.notices) app.notices->follow(false);
    });
  } else if (a.action == "ready") {
    {
      std::lock_guard lock(app.state->panel->health_mutex);
      app.state->panel->health.ready();
    }
    app.state->panel->page_ready.store(true, std::memory_order_relaxed);
    // A state sent while the page was still loading found nobody listening.
    app.state->status_sent.with([](Shell::StatusSent& sent) { sent.model.reset(); });
    replay(app);
    // A challenge carries the snapshot, and its answer reveals a concealed window: at once, not
    // at the next period.
    app.state->panel->wake.notify();
  } else if (a.action == "alive") {
    if (a.nonce) {
      panel_recovery::acknowledge(app, *a.nonce);
      reveal_if_drawn(app);
    }
  } else if (a.action == "shown") {
    TRY(shown_report(app, a));
    reveal_if_drawn(app);
  } else {
    return std::unexpected(std::string(kInvalidAction));
  }
  return nullptr;
}

Answer window_command(Application& app, const std::shared_ptr<Application>& held, const Caller& caller,
                      const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto command = TRY(records::read<records::WindowCommand>(args)).command;
  if (command == "minimize") {
    app.windows.minimize("main");
  } else if (command == "toggle-maximize") {
    if (app.windows.is_maximized("main") == true) app.windows.unmaximize("main");
    else app.windows.maximize("main");
  } else if (command == "close") {
    platform::shell::WindowEvent close;
    close.kind = platform::shell::WindowEvent::Kind::close_requested;
    (void)window_event(held, "main", close);
  } else {
    return std::unexpected(std::string(kInvalidWindowCommand));
  }
  return nullptr;
}

Answer preferences_theme(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto theme = TRY(records::read<records::PreferencesTheme>(args)).theme;
  auto text = TRY(placement::check_theme(theme));
  const auto written = nlohmann::ordered_json::parse(text);
  if (auto window = written.find("window"); window != written.end())
    window_place::background(app, window->get<std::string>());
  (void)records::emit(app.windows, records::PanelTheme{text});
  theme_windows(app, text);
  app.state->panel->set_theme(std::move(text));
  return nullptr;
}

}  // namespace

bool panel_shown(Application& app, const Json& snapshot) {
  const auto& state = *app.state;
  return panel_shown(facts_of(*state.panel, app.probe, state.preferences.get().visibility, app.clock->now(), snapshot),
                     snapshot);
}

std::shared_ptr<Notices> panel_notices(const std::shared_ptr<Application>& app) {
  std::weak_ptr<Application> weak = app;
  PanelHooks hooks{
      .allowed =
          [weak] {
            auto held = weak.lock();
            return held && !held->probe && held->state->preferences.get().visibility != "off";
          },
      .is_current =
          [weak](const std::string& session) {
            auto held = weak.lock();
            if (!held) return false;
            auto view = dictation_view(*held);
            return view && view->first && session_of(*view->first) == Json(session);
          },
      .wanted =
          [weak] {
            auto held = weak.lock();
            if (!held) return false;
            auto view = dictation_view(*held);
            return view && view->first && panel_shown(*held, *view->first);
          },
      .place =
          [weak] {
            if (auto held = weak.lock()) position(*held, held->state->preferences.get());
          },
      .account =
          [weak](bool wanted) {
            if (auto held = weak.lock()) panel_recovery::visibility(*held, wanted);
          },
  };
  return toned_notices(app->windows, app->timers, app->clock, app->state->panel, std::move(hooks));
}

std::function<void(const preferences::Preferences&)> panel_placement(const std::shared_ptr<Application>& app) {
  std::weak_ptr<Application> weak = app;
  return [weak](const preferences::Preferences& p) {
    auto held = weak.lock();
    if (!held) return;
    (void)held->windows.post([weak, p] {
      if (auto owner = weak.lock()) position(*owner, p);
    });
  };
}

void position(Application& app, const preferences::Preferences& p) {
  if (!app.windows.exists(kPanel)) return;
  if (p.visibility == "off") {
    panel_recovery::visibility(app, false);
    app.windows.hide(kPanel);
  }
  app.windows.resize(kPanel, placement::logical_size(p.scale));
  const auto monitors = app.windows.monitors().value_or(std::vector<platform::shell::Monitor>{});
  std::optional<platform::shell::Monitor> target;
  if (auto at = app.windows.pointer()) target = placement::monitor_at(monitors, *at);
  if (!target) target = app.windows.window_monitor(kPanel);
  if (!target) return;
  const auto origin = placement::panel_origin(*target, p.scale, p.placement, remembered(p), monitors);
  app.windows.move(kPanel, origin.x, origin.y);
}

bool pointer_moved_monitor(Application& app) {
  if (!app.windows.exists(kPanel)) return false;
  const auto at = app.windows.pointer();
  const auto monitors = app.windows.monitors();
  if (!at || !monitors) return false;
  const auto under = placement::monitor_at(*monitors, *at);
  if (!under) return false;
  const auto current = app.windows.window_monitor(kPanel);
  if (!current) return true;
  if (current->frame.x == under->frame.x && current->frame.y == under->frame.y) return false;
  const auto outer = app.windows.outer_frame(kPanel);
  return !(outer && placement::holding(*outer, at->x, at->y));
}

void follow_pointer(Application& app) {
  const auto p = app.state->preferences.get();
  if (p.visibility == "off") return;
  // A hidden panel is placed under the pointer as it is shown: following it there too asked the
  // display server where the pointer was ten times a second while nothing was on screen.
  if (app.windows.is_visible(kPanel) != true) return;
  if (pointer_moved_monitor(app)) position(app, p);
}

namespace panel_recovery {

void start(Application& app) {
  app.loops.emplace_back([&app](std::stop_token stop) {
    record(app, "watchdog_started", true);
    auto& panel = *app.state->panel;
    while (!stop.stop_requested()) {
      const auto now = app.clock->now();
      auto deadline = now + kWatchdogPeriod;
      std::optional<panel_health::Duration> due;
      {
        std::lock_guard lock(panel.health_mutex);
        due = panel.health.rebuild_due();
      }
      // An ended page held back by its pause is made again when the pause is over, not up to a
      // period later. A time already past is left to the period: the pass may have been skipped.
      if (due && base::Clock::Instant(*due) > now) deadline = std::min(deadline, base::Clock::Instant(*due));
      (void)panel.wake.wait_until(*app.clock, deadline, stop);
      if (stop.stop_requested()) return;
      base::runtime::guarded("panel watchdog", [&] { watchdog_pass(app); });
    }
  });
}

void watchdog_pass(Application& app) {
  auto& state = *app.state;
  // A quit or an installation under way: wait, and carry on should it be abandoned.
  if (state.quitting.load(std::memory_order_acquire)) return;
  auto view = dictation_view(app);
  if (!view) return;
  std::optional<Json> snapshot = std::move(view->first);
  const std::uint64_t waiting = view->second;
  const bool wanted = snapshot && panel_shown(app, *snapshot);
  panel_health::Pass pass;
  {
    std::lock_guard lock(state.panel->health_mutex);
    pass = state.panel->health.pass(since_start(app), wanted);
  }
  if (pass.step == panel_health::Step::none) return;  // the watchdog never hides the panel
  (void)app.windows.post([&app, pass, snapshot = std::move(snapshot), waiting] {
    recover_on_main(app, pass, snapshot, waiting);
  });
}

void visibility(Application& app, bool wanted) {
  auto& panel = *app.state->panel;
  bool changed = false;
  {
    std::lock_guard lock(panel.health_mutex);
    changed = panel.health.visibility(since_start(app), wanted);
  }
  if (changed) panel.wake.notify();
}

bool wanted(Application& app) {
  auto& panel = *app.state->panel;
  std::lock_guard lock(panel.health_mutex);
  return panel.health.wanted;
}

void acknowledge(Application& app, std::uint64_t nonce) {
  auto& panel = *app.state->panel;
  std::lock_guard lock(panel.health_mutex);
  panel.health.acknowledge(nonce);
}

std::expected<void, std::string> create_concealed(Application& app) {
  TRY(create(app));
  conceal(app);
  return {};
}

void loading(Application& app) {
  auto& panel = *app.state->panel;
  {
    std::lock_guard lock(panel.health_mutex);
    panel.health.loading(since_start(app));
  }
  conceal(app);
}

void ended(Application& app) {
  auto& panel = *app.state->panel;
  {
    std::lock_guard lock(panel.health_mutex);
    panel.health.ended();
  }
  conceal(app);
  panel.wake.notify();
}

void restore(Application& app) {
  if (!app.windows.exists(kPanel)) return;
  record(app, "manual_restore", app.windows.destroy(kPanel));
}

void record(Application& app, std::string_view reason, bool accepted, const std::optional<Missed>& missed) {
  if (missed) {
    base::log::warning(fmt::format("panel watchdog: {} ({}; load {:.2f})", reason,
                                   missed->page_ended ? "its page's process ended"
                                                      : fmt::format("{} ms without an answer", missed->missed_ms),
                                   missed->load));
  }
  write_record(app.root, app.state->panel->recovery_files, app.clock->unix_ms(), reason, accepted, missed);
}

}  // namespace panel_recovery

Operations panel_operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["overlay_action"] = [app](const Caller& c, const Json& a) { return overlay_action(*app, c, a); };
  ops["window_command"] = [app](const Caller& c, const Json& a) { return window_command(*app, app, c, a); };
  ops["window_state"] = [app](const Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    return Json{{"maximized", app->windows.is_maximized("main").value_or(false)}};
  };
  ops["preferences_theme"] = [app](const Caller& c, const Json& a) { return preferences_theme(*app, c, a); };
  return ops;
}

Operations panel_test_operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["test_end_panel_page"] = [app](const Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, kPanel));
    // After this answer is on its way: the page that asked is the one that goes.
    (void)app->windows.post([app] { (void)app->windows.terminate_page(kPanel); });
    return nullptr;
  };
  return ops;
}

}  // namespace shell

#include "apps/desktop/app/handlers.h"

#include <fmt/format.h>

#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/transcription/job.h"
#include "apps/desktop/app/panel.h"
#include "apps/desktop/app/window_place.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/preferences/commands/commands.h"
#include "apps/desktop/tray/system.h"
#include "apps/desktop/tray/tray.h"
#include "base/json/codec.h"
#include "base/runtime/firewall.h"
#include "base/uuid.h"

namespace shell {
namespace {

// How long the panel stands still before a move of it is taken as its place.
constexpr std::chrono::milliseconds kPanelSettle{150};

}  // namespace

void page_load_started(const std::shared_ptr<Application>& app, std::string_view label) {
  if (!app->state) return;
  if (label == "overlay") {
    app->state->status_sent.with([](Shell::StatusSent& sent) { sent.model.reset(); });
    return panel_recovery::loading(*app);
  }
  if (label != "main") return;
  app->state->status_sent.with([](Shell::StatusSent& sent) { sent.capture.reset(); });
  // A reloaded page starts with no dictation, so nothing is recording any more.
  system::recording(*app, false, /*effects=*/false);
  auto& state = *app->state;
  if (app->hook) app->hook->set_capturing(false);
  // Stopping waits for the capture worker: ask for it on the runtime, never on the main thread.
  // The task holds the shell state only: holding the application could make this task the last
  // owner of the runtime it runs on, whose threads cannot join themselves.
  app->runtime->post([state = app->state](std::stop_token) { (void)state->capture.stop(); });
  // On the strand, behind every relay update the old page sent, so none of them outlives the reset.
  (void)state.dictation.post([&app = *app](DictationState& d) {
    // A page that had sent its state is replaced: what it was told of the chord goes with it, and
    // the next press starts afresh. The first load replaces nothing: a chord held while the program
    // starts is kept, so that its start is served and its release ends it.
    if (d.last_snapshot) {
      if (app.hook) app.hook->reset();
      d.held = false;
      d.hold_target.reset();
    }
    d.capturing_shortcut = false;
    d.last_snapshot.reset();
    app.state->snapshot_job.set(std::nullopt);
    d.pending_start.reset();
    d.waiting_count = 0;
    (void)records::emit(app.windows, records::WaitingCount{0});
  });
  state.history_reloading.store(false);
}

void page_ended(const std::shared_ptr<Application>& app, std::string_view label) {
  if (label == "overlay" && app->state) panel_recovery::ended(*app);
}

bool window_event(const std::shared_ptr<Application>& app, std::string_view label,
                  const platform::shell::WindowEvent& event) {
  using Kind = platform::shell::WindowEvent::Kind;
  if (label == "main" && event.kind == Kind::close_requested) {
    // The main window is never destroyed while the application runs: closing it hides it.
    app->windows.hide("main");
    return true;
  }
  if (label == "main" && (event.kind == Kind::moved || event.kind == Kind::resized) && app->state)
    window_place::frame_changed(*app);
  if (label == "overlay" && event.kind == Kind::close_requested) return true;
  if (label == "overlay" && event.kind == Kind::moved && app->state) {
    // The place is read again once the window has stood still for a moment (no later move): around
    // a map the window manager reparents and places the panel in steps, and a report taken in
    // between gives a place it never settles at (its frame's origin, 0,0), which would be
    // remembered; a drag would otherwise write every place it passes.
    const auto generation = ++app->state->panel->move_generation;
    app->timers->after(kPanelSettle, [weak = std::weak_ptr<Application>(app), generation](std::stop_token) {
      auto held = weak.lock();
      if (!held) return;
      (void)held->windows.post([weak, generation] {
        auto owner = weak.lock();
        if (!owner || !owner->state || owner->state->panel->move_generation.load() != generation ||
            owner->windows.is_visible("overlay") != true)
          return;
        if (auto frame = owner->windows.window_frame("overlay"))
          preferences::commands::panel_moved(*owner, {frame->x, frame->y});
      });
    });
  }
  if (label == "tray-menu" && event.kind == Kind::focus_lost) tray::close(*app);
  return false;
}

// The chosen local speech model's weights and worker, for the panel's "Preparing model" line. Only
// once the settings object is open: the loop never opens it itself.
void emit_model_state(Application& app) {
  auto setup = app.service->opened_setup();
  if (!setup || !setup->runtime()) return;
  const auto& runtime = setup->runtime();
  const auto model = runtime->desired();
  if (!model) return;
  auto payload = fmt::format(R"({{"weights":{},"worker":{}}})", base::json::to_text(runtime->weights(*model)),
                             base::json::to_text(runtime->worker()));
  const bool same = app.state->status_sent.with([&](Shell::StatusSent& sent) { return sent.model == payload; });
  if (same) return;
  // Remembered only once sent: a panel that does not exist yet is sent it when it does.
  if (records::emit(app.windows, records::ModelState{payload}))
    app.state->status_sent.with([&](Shell::StatusSent& sent) { sent.model = std::move(payload); });
}

void emit_capture_status(Application& app) {
  auto status = app.state->capture.status();
  if (!status) return;
  const bool same = app.state->status_sent.with([&](Shell::StatusSent& sent) { return sent.capture == *status; });
  if (same) return;
  if (records::emit(app.windows, records::CaptureStatus::of(*status)))
    app.state->status_sent.with([&](Shell::StatusSent& sent) { sent.capture = std::move(*status); });
}

void status_pass(Application& app) {
  auto& state = *app.state;
  if (state.quitting.load(std::memory_order_acquire)) return;
  emit_capture_status(app);
  emit_model_state(app);
  // Window queries belong to the main thread. A panel that is off screen follows nothing (it is
  // placed under the pointer as it is shown), so the main thread is woken only while it is wanted.
  if (state.preferences.get().visibility != "off" && panel_recovery::wanted(app))
    (void)app.windows.post([&app] { follow_pointer(app); });

  const auto job_id = state.snapshot_job.get();
  if (!job_id) return;
  auto pipeline = app.service->pipeline();
  if (!pipeline) return;
  if (auto job = (*pipeline)->jobs()->get(*job_id)) (void)records::emit(app.windows, records::JobStatus{std::move(*job)});
}

void start_status_loop(Application& app) {
  app.loops.emplace_back([&app](std::stop_token stop) {
    while (app.clock->sleep_for(kStatusPeriod, stop)) {
      base::runtime::guarded("status loop", [&] { status_pass(app); });
    }
  });
}

void start_job_forwarder(Application& app) {
  auto pipeline = app.service->pipeline();
  if (!pipeline) return;
  app.loops.emplace_back([&app, changes = (*pipeline)->jobs()->subscribe()](std::stop_token stop) mutable {
    while (!stop.stop_requested()) {
      auto received = changes.recv_until(*app.clock, base::Clock::Instant::max(), stop);
      if (auto* job = std::get_if<transcription::Job>(&received))
        (void)records::emit(app.windows, records::JobStatus{std::move(*job)});
    }
  });
}

}  // namespace shell

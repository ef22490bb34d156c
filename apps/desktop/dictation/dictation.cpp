#include "apps/desktop/dictation/dictation.h"

#include "apps/api/latency/trace.h"
#include "apps/desktop/delivery/commands/targets.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/panel/shown.h"
#include "apps/desktop/session/message.h"
#include "apps/desktop/tray/system.h"
#include "apps/desktop/tray/tray.h"
#include "base/check.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/uuid.h"

namespace shell {
namespace {

using Json = base::json::Value;
using security::Caller;

std::optional<std::string> text_at(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> revision_of(const Json& object) {
  auto it = object.find("revision");
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

bool state_is(const Json& snapshot, std::string_view a, std::string_view b = {}) {
  auto state = text_at(snapshot, "state");
  return state && (*state == a || (!b.empty() && *state == b));
}

void notice(Application& app, std::string_view title, std::string_view detail) {
  if (!app.notices) return;
  app.notices->show(Notice{std::nullopt, std::string(title), std::string(detail), kDispatchNoticeHold, std::nullopt});
}

void mark(Application& app, const base::Uuid& session, std::string_view name) {
  latency::mark(app.service->latency()->traces, session, name);
}

void emit_command(Application& app, std::string_view action, const std::string& epoch, const std::string& session) {
  (void)records::emit(app.windows, records::SessionCommand{.action = std::string(action),
                                                           .command_id = base::Uuid::v4().to_string(),
                                                           .epoch = epoch,
                                                           .session_id = session});
}

// A start asked for before the page's first state that its wait has run out on, while no chord
// holds it, is given up with the "Starting" notice; quitting, silently.
void give_up_early_start(Application& app, DictationState& d, base::Clock::Instant at) {
  if (!d.early_start || d.early_start->at != at || d.held) return;
  d.early_start.reset();
  if (!app.state->quitting.load(std::memory_order_acquire)) notice(app, kStarting, kStartingDetail);
}

// `asked_front`: the application in front when the start was asked for, where that was earlier.
void start(Application& app, DictationState& d, const std::optional<Json>& snapshot,
           const std::optional<std::string>& mode, const std::optional<delivery::Target>* asked_front = nullptr) {
  auto& state = *app.state;
  if (d.pending_start) return;
  if (snapshot && state_is(*snapshot, "capturing", "requesting")) return;
  // Only tried: a settings or history change in progress makes the shortcut fail fast, not queue.
  auto permit = state.storage.try_enter();
  if (!permit) return notice(app, kBusy, kGateBusyDetail);
  if (state.history_reloading.load(std::memory_order_acquire)) return notice(app, kBusy, kReloadingDetail);
  if (!snapshot) {
    // Held, not refused: the page's first state is moments away, and the user pressed to speak now.
    if (d.early_start) return;
    const auto at = d.press_instant.value_or(app.clock->now());
    d.early_start = DictationState::EarlyStart{mode, at, app.frontmost ? app.frontmost->foreground() : std::nullopt};
    if (app.timers)
      app.timers->after(kEarlyStartWaits, [&app, at](std::stop_token) {
        (void)app.state->dictation.post([&app, at](DictationState& owned) { give_up_early_start(app, owned, at); });
      });
    return;
  }
  auto epoch = text_at(*snapshot, "epoch");
  if (!epoch) return;

  const auto session = base::Uuid::v4();
  const auto id = session.to_string();
  const auto pressed = std::exchange(d.press_instant, std::nullopt);
  const auto now = app.clock->now();
  if (pressed && now - *pressed < kPressCountsFor) {
    latency::begin(app.service->latency()->traces, session, "shortcut_pressed", *pressed);
  } else {
    mark(app, session, "start_requested");
  }
  d.mode_request = mode ? std::optional<Target>(Target{id, *mode}) : std::nullopt;
  d.hold_target = Target{*epoch, id};
  d.pending_start = id;
  if (asked_front) delivery::capture_target(state, *asked_front, id);
  else if (app.frontmost) delivery::capture_target(state, *app.frontmost, id);
  mark(app, session, "start_dispatched");
  emit_command(app, "start", *epoch, id);
}

void stop_or_cancel(Application& app, DictationState& d, std::string_view action, const std::optional<Json>& snapshot,
                    const std::optional<Target>& expected) {
  if (!snapshot) {
    // The chord let go, or pressed again, before the page could start anything: nothing was heard.
    if (std::exchange(d.early_start, std::nullopt) && action == "stop") notice(app, kStarting, kStartingDetail);
    return;
  }
  auto session = d.pending_start;
  if (!session) session = text_at(*snapshot, "session_id");
  auto target = command_target(expected, text_at(*snapshot, "epoch"), session);
  if (!target) return;
  if (action == "stop") {
    if (auto id = base::Uuid::parse(target->second)) {
      mark(app, *id, "stop_accepted");
      d.stop_times.record(*id, app.clock->now());
    }
  }
  emit_command(app, action, target->first, target->second);
  if (d.pending_start == target->second) d.pending_start.reset();
}

// The page's first state is here: a start asked for before it is sent now, while its chord is still
// held or it is recent enough that the user still expects it, unless the program is quitting.
void serve_early_start(Application& app, DictationState& d) {
  auto early = std::exchange(d.early_start, std::nullopt);
  if (!early || app.state->quitting.load(std::memory_order_acquire)) return;
  if (!d.held && app.clock->now() - early->at >= kEarlyStartWaits) return notice(app, kStarting, kStartingDetail);
  base::log::info("dictation: a start asked for while the program was starting is served");
  start(app, d, d.last_snapshot, early->mode, &early->front);
}

std::optional<base::Uuid> job_in_progress(const Json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  const auto s = snapshot.find("state");
  const auto j = snapshot.find("job_id");
  if (s == snapshot.end() || j == snapshot.end() || !s->is_string() || !j->is_string() ||
      (*s != "transcribing" && *s != "queued"))
    return std::nullopt;
  return base::Uuid::parse(j->get<std::string>());
}

// A snapshot the main page reported: kept and relayed to the panel unless stale, with what follows
// from it. A stale one the panel does not see.
void take_snapshot(Application& app, DictationState& d, const Json& message, const std::string& epoch) {
  auto& prev = d.last_snapshot;
  if (prev) {
    const auto revision = revision_of(message), before = revision_of(*prev);
    if (text_at(*prev, "epoch") == epoch && (!revision || (before && *before >= *revision))) return;
  }
  // Until the page's first state is here a press is only held: this line marks the moment the
  // shortcut starts dictations (the page's own "ready" comes earlier, before its state has crossed
  // over).
  if (!prev) base::log::info("dictation: the session page's first state arrived; the shortcut now starts dictations");
  const auto session = text_at(message, "session_id");
  const auto now_state = text_at(message, "state");
  const bool changed = !prev || text_at(*prev, "state") != now_state || text_at(*prev, "session_id") != session;
  const bool was_capturing = prev && text_at(*prev, "state") == "capturing";
  if (now_state == "capturing" && !was_capturing) system::recording(app, true, /*effects=*/true);
  if (now_state != "capturing" && was_capturing) system::recording(app, false, /*effects=*/true);
  // A dismissal holds for its own dictation only: another dictation or page, or a new start, ends it.
  auto& panel = *app.state->panel;
  if (!prev || session_of(*prev) != session_of(message) || text_at(*prev, "epoch") != epoch ||
      (now_state == "requesting" && text_at(*prev, "state") != "requesting"))
    panel.set_dismissed(std::nullopt);
  // The panel has the new state before it is shown for it: shown first, it would show the last
  // dictation's "Pasted" until this reached it.
  (void)records::emit(app.windows, records::SessionRelay{message});
  // The panel follows the dictation from its first snapshot, each change of its wish once. A probe
  // run shows and hides the panel itself.
  if (app.notices && !app.probe) {
    const auto visibility = app.state->preferences.get().visibility;
    const auto now = app.clock->now();
    auto shown = [&](const Json& s) { return panel_shown(facts_of(panel, app.probe, visibility, now, s), s); };
    if (!prev || shown(message) != shown(*prev)) app.notices->follow(shown(message));
  }
  const bool first = !prev;
  prev = message;
  app.state->snapshot_job.set(job_in_progress(message));
  // The icon reads the new state from this strand, after this task.
  tray::sync(app);
  if (first) serve_early_start(app, d);
  if (!session) return;
  if (now_state != "requesting" && d.pending_start == session) d.pending_start.reset();
  if (auto id = base::Uuid::parse(*session); id && changed) {
    if (now_state == "requesting") mark(app, *id, "panel_opening");
    if (now_state == "capturing") mark(app, *id, "panel_listening");
  }
  if (now_state == "capturing" || now_state == "canceled") {
    app.state->delivery.with([&](delivery::Delivery& table) {
      if (now_state == "capturing") table.captured(*session);
      else table.canceled(*session);
    });
  }
}

Answer session_event(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  auto message = TRY(records::read<records::SessionEvent>(args)).message;
  const auto version = message.is_object() ? message.find("version") : message.end();
  if (message.dump().size() > session::kMaxMessageBytes || version == message.end() || !version->is_number_integer() ||
      *version != 1)
    return std::unexpected(std::string(kInvalidSessionEvent));
  const auto epoch = text_at(message, "epoch");
  if (!epoch || !base::Uuid::parse(*epoch)) return std::unexpected(std::string(kInvalidSessionEvent));

  // The strand keeps the snapshot and relays the message, in the order the page sent them.
  (void)app.state->dictation.post([&app, message = std::move(message), epoch = *epoch](DictationState& d) {
    if (text_at(message, "kind") == "snapshot") return take_snapshot(app, d, message, epoch);
    (void)records::emit(app.windows, records::SessionRelay{message});
  });
  return nullptr;
}

Answer session_waiting(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto count = TRY(records::read<records::SessionWaiting>(args)).count;
  (void)app.state->dictation.post([&app, count](DictationState& d) {
    d.waiting_count = count;
    (void)records::emit(app.windows, records::WaitingCount{count});
  });
  return nullptr;
}

Answer session_refused(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto refused = TRY(records::read<records::SessionRefused>(args));
  const bool canceled = refused.code == "canceled";
  (void)app.state->dictation.post([&app, session = refused.session_id, canceled](DictationState& d) {
    if (d.pending_start == session) d.pending_start.reset();
    if (d.hold_target && d.hold_target->second == session) d.hold_target.reset();
    app.state->delivery.with([&](delivery::Delivery& table) { table.forget(session); });
    if (!canceled) notice(app, kBusy, kRefusedDetail);
  });
  return nullptr;
}

}  // namespace

std::optional<Target> command_target(const std::optional<Target>& expected, const std::optional<std::string>& epoch,
                                     const std::optional<std::string>& session) {
  if (!epoch || !session) return std::nullopt;
  if (expected && (expected->first != *epoch || expected->second != *session)) return std::nullopt;
  return Target{*epoch, *session};
}

void dispatch_full(Application& app, std::string_view action, const std::optional<Target>& expected,
                   const std::optional<std::string>& mode) {
  (void)app.state->dictation.post([&app, action = std::string(action), expected, mode](DictationState& d) {
    dispatch_on_strand(app, d, action, expected, mode);
  });
}

void dispatch_on_strand(Application& app, DictationState& d, std::string_view action,
                        const std::optional<Target>& expected, const std::optional<std::string>& mode) {
  PZ_DCHECK(app.state->dictation.is_current());
  if (app.state->quitting.load(std::memory_order_acquire)) return;
  const auto& snapshot = d.last_snapshot;
  if (action == "start") {
    start(app, d, snapshot, mode);
  } else {
    stop_or_cancel(app, d, action, snapshot, expected);
  }
}

Operations dictation_operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["session_event"] = [app](const Caller& c, const Json& a) { return session_event(*app, c, a); };
  ops["session_waiting"] = [app](const Caller& c, const Json& a) { return session_waiting(*app, c, a); };
  ops["session_refused"] = [app](const Caller& c, const Json& a) { return session_refused(*app, c, a); };
  return ops;
}

}  // namespace shell

#include "apps/desktop/dictation/dictation.h"

#include "apps/api/latency/trace.h"
#include "apps/desktop/delivery/commands/targets.h"
#include "apps/desktop/session/message.h"
#include "apps/desktop/tray/system.h"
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
  Json command{{"version", 1},
               {"kind", "command"},
               {"epoch", epoch},
               {"command_id", base::Uuid::v4().to_string()},
               {"action", action},
               {"session_id", session}};
  (void)app.windows.emit("main", "quillo-command", command.dump());
}

void start(Application& app, const std::optional<Json>& snapshot, const std::optional<std::string>& mode) {
  auto& state = *app.state;
  if (state.pending_start.get()) return;
  if (snapshot && state_is(*snapshot, "capturing", "requesting")) return;
  // Only tried: a settings or history change in progress makes the shortcut fail fast, not queue.
  auto permit = state.storage.try_enter();
  if (!permit) return notice(app, kBusy, kGateBusyDetail);
  if (state.history_reloading.load(std::memory_order_acquire)) return notice(app, kBusy, kReloadingDetail);
  if (!snapshot) return notice(app, kStarting, kStartingDetail);
  auto epoch = text_at(*snapshot, "epoch");
  if (!epoch) return;

  const auto session = base::Uuid::v4();
  const auto id = session.to_string();
  const auto pressed = state.press_instant.take();
  const auto now = app.clock->now();
  if (pressed && now - *pressed < kPressCountsFor) {
    latency::begin(app.service->latency()->traces, session, "shortcut_pressed", *pressed);
  } else {
    mark(app, session, "start_requested");
  }
  state.mode_request.set(mode ? std::optional<Target>(Target{id, *mode}) : std::nullopt);
  state.hold_target.set(Target{*epoch, id});
  state.pending_start.set(id);
  if (app.frontmost) delivery::capture_target(state, *app.frontmost, id);
  mark(app, session, "start_dispatched");
  emit_command(app, "start", *epoch, id);
}

void stop_or_cancel(Application& app, std::string_view action, const std::optional<Json>& snapshot,
                    const std::optional<Target>& expected) {
  auto& state = *app.state;
  if (!snapshot) return;
  auto session = state.pending_start.get();
  if (!session) session = text_at(*snapshot, "session_id");
  auto target = command_target(expected, text_at(*snapshot, "epoch"), session);
  if (!target) return;
  if (action == "stop") {
    if (auto id = base::Uuid::parse(target->second)) {
      mark(app, *id, "stop_accepted");
      state.stop_times.with([&](StopTimes& times) { times.record(*id, app.clock->now()); });
    }
  }
  emit_command(app, action, target->first, target->second);
  state.pending_start.with([&](std::optional<std::string>& pending) {
    if (pending == target->second) pending.reset();
  });
}

Answer session_event(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const Json& message = args.at("message");
  const auto version = message.is_object() ? message.find("version") : message.end();
  if (message.dump().size() > session::kMaxMessageBytes || version == message.end() || !version->is_number_integer() ||
      *version != 1)
    return std::unexpected(std::string(kInvalidSessionEvent));
  const auto epoch = text_at(message, "epoch");
  if (!epoch || !base::Uuid::parse(*epoch)) return std::unexpected(std::string(kInvalidSessionEvent));

  auto& state = *app.state;
  if (text_at(message, "kind") == "snapshot") {
    // (session, state) for the delivery table, applied after the snapshot lock is released: the two
    // locks are never held together.
    std::optional<std::pair<std::string, std::string>> reported;
    const bool relay = state.last_snapshot.with([&](std::optional<Json>& prev) {
      if (prev) {
        const auto revision = revision_of(message), before = revision_of(*prev);
        if (text_at(*prev, "epoch") == epoch && (!revision || (before && *before >= *revision))) return false;
      }
      const auto session = text_at(message, "session_id");
      const auto now_state = text_at(message, "state");
      const bool changed =
          !prev || text_at(*prev, "state") != now_state || text_at(*prev, "session_id") != session;
      const bool was_capturing = prev && text_at(*prev, "state") == "capturing";
      if (now_state == "capturing" && !was_capturing) system::recording(app, true, /*effects=*/true);
      if (now_state != "capturing" && was_capturing) system::recording(app, false, /*effects=*/true);
      prev = message;
      if (session) {
        if (now_state != "requesting") {
          state.pending_start.with([&](std::optional<std::string>& pending) {
            if (pending == session) pending.reset();
          });
        }
        if (now_state == "capturing" || now_state == "canceled") reported = std::pair(*session, *now_state);
        if (auto id = base::Uuid::parse(*session); id && changed) {
          if (now_state == "requesting") mark(app, *id, "panel_opening");
          if (now_state == "capturing") mark(app, *id, "panel_listening");
        }
      }
      return true;
    });
    // A stale snapshot is acknowledged but changes nothing, and the panel does not see it.
    if (!relay) return nullptr;
    if (reported) {
      state.delivery.with([&](delivery::Delivery& table) {
        if (reported->second == "capturing") table.captured(reported->first);
        else table.canceled(reported->first);
      });
    }
  }
  (void)app.windows.emit("overlay", "quillo-session", message.dump());
  return nullptr;
}

Answer session_waiting(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto count = args.at("count").get<std::uint64_t>();
  app.state->waiting_count.store(count, std::memory_order_release);
  (void)app.windows.emit("overlay", "quillo-waiting", Json{{"count", count}}.dump());
  return nullptr;
}

Answer session_refused(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  auto& state = *app.state;
  const auto session = args.at("sessionId").get<std::string>();
  state.pending_start.with([&](std::optional<std::string>& pending) {
    if (pending == session) pending.reset();
  });
  state.hold_target.with([&](std::optional<Target>& target) {
    if (target && target->second == session) target.reset();
  });
  state.delivery.with([&](delivery::Delivery& d) { d.forget(session); });
  const auto& code = args.at("code");
  if (!(code.is_string() && code == "canceled")) notice(app, kBusy, kRefusedDetail);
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
  auto& state = *app.state;
  if (state.quitting.load(std::memory_order_acquire)) return;
  const auto snapshot = state.last_snapshot.get();
  if (action == "start") {
    start(app, snapshot, mode);
  } else {
    stop_or_cancel(app, action, snapshot, expected);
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

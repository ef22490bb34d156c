#include "apps/desktop/probe/probe.h"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "apps/desktop/ipc/records.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/log/log.h"
#include "base/result.h"

namespace shell::probe {
namespace {

using security::Caller;
using Json = base::json::Value;

constexpr std::string_view kScript =
#include "apps/desktop/probe/probe_check.js.inc"
    ;

// Answers nothing and ends the process once the file is written; a write that fails is answered
// and the process keeps running, so the self-check thread ends it with kNoResult.
Answer probe_result(Application& app, const Caller& caller, const Json& args) {
  TRY(security::window_only(caller, "main"));
  const auto result = TRY(records::read<records::ProbeResult>(args)).result;
  if (!app.state->probe || result.size() > kMaxResults) return std::unexpected(std::string(kDisabled));
  // The file keeps its form: one object, names in byte order.
  TRY(storage::atomic_json(app.root / kResultFile, Json(result).dump()));
  bool passed = true;
  for (const auto& [name, value] : result) passed = passed && value;
  app.windows.exit(passed ? 0 : 1);
  return nullptr;
}

}  // namespace

std::string_view script() { return kScript; }

Operations operations(const std::shared_ptr<Application>& app) {
  Operations ops;
  ops["probe_result"] = [app](const Caller& c, const Json& a) { return probe_result(*app, c, a); };
  // Replaying a scripted dictation is not offered by this product; the window check comes first.
  auto replay = [](const Caller& c, const Json&) -> Answer {
    TRY(security::window_only(c, "main"));
    return std::unexpected(std::string(kReplayDisabled));
  };
  ops["dictation_probe_command"] = replay;
  ops["dictation_probe_receipt"] = replay;
  return ops;
}

std::expected<void, std::string> start_self_check(Application& app) {
  try {
    app.loops.emplace_back([&app](std::stop_token stop) {
      if (!app.clock->sleep_for(kScriptDelay, stop)) return;
      // Without a main window no script runs, and the run ends with kNoResult after the wait.
      if (!app.windows.evaluate("main", std::string(kScript))) base::log::warning("probe: no main window to check");
      if (!app.clock->sleep_for(kResultWait, stop)) return;
      base::log::error("probe: no result within the wait");
      app.windows.exit(kNoResult);
    });
  } catch (const std::system_error& e) {
    base::log::error(fmt::format("probe: self-check thread not started: {}", e.what()));
    return std::unexpected(std::string(kNotStarted));
  }
  return {};
}

std::optional<std::int32_t> overlay_shown(Application& app) {
  std::optional<std::int32_t> front;
  if (app.frontmost) {
    if (auto target = app.frontmost->foreground()) front = target->pid;
  }
  app.windows.show("overlay");
  return front;
}

bool overlay_visible(const OverlayReading& r) {
  const bool unchanged = r.before && *r.before != r.own && r.now == r.before;
  const bool unfocused = r.focused.has_value() && !*r.focused;
  return unchanged && unfocused && r.visible.value_or(false);
}

bool overlay_checked(Application& app, std::optional<std::int32_t> before) {
  OverlayReading reading{before, std::nullopt, static_cast<std::int32_t>(::getpid()), std::nullopt, std::nullopt};
  if (app.frontmost) {
    if (auto target = app.frontmost->foreground()) reading.now = target->pid;
  }
  reading.focused = app.windows.has_focus("overlay");
  reading.visible = app.windows.is_visible("overlay");
  app.windows.hide("overlay");
  const bool visible = overlay_visible(reading);
  // What was read, so that a false answer in a probe run can be told apart afterwards.
  auto shown = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("unknown"); };
  base::log::info(fmt::format("overlay probe: front {} then {}, own {}, focused {}, visible {}: {}", shown(reading.before),
                              shown(reading.now), reading.own, shown(reading.focused), shown(reading.visible), visible));
  return visible;
}

}  // namespace shell::probe

/*
 * Decides in two steps whether the panel shows: facts_of copies what the panel's slots say, then
 * panel_shown applies its rules to those copies and the snapshot without taking a lock. Both get
 * the session id from session_of, so they mean the same dictation.
 */
#include "apps/desktop/panel/shown.h"

namespace shell {
namespace {

std::optional<std::string> state_of(const base::json::Value& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  auto it = snapshot.find("state");
  if (it == snapshot.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

base::json::Value session_of(const base::json::Value& snapshot) {
  if (!snapshot.is_object()) return nullptr;
  auto it = snapshot.find("session_id");
  return it == snapshot.end() ? base::json::Value(nullptr) : *it;
}

PanelFacts facts_of(const panel::PanelState& panel, bool probe, std::string visibility, base::Clock::Instant now,
                    const base::json::Value& snapshot) {
  const auto session = session_of(snapshot);
  // The is_string test must come first, as get_ref throws on a value of another type.
  return PanelFacts{.probe = probe,
                    .visibility = std::move(visibility),
                    .notice_running = panel.notice_running(now),
                    .dismissed = panel.dismissed(),
                    .pasted = session.is_string() && panel.pasted(session.get_ref<const std::string&>())};
}

bool panel_shown(const PanelFacts& facts, const base::json::Value& snapshot) {
  if (facts.probe) return false;
  if (facts.visibility == "off") return false;
  if (facts.notice_running) return true;
  const bool always = facts.visibility == "always";
  // A missing or non-text state equals none of the names below, so such a snapshot falls through
  // to the dismiss rule.
  const auto state = state_of(snapshot);
  if (state == "idle" || state == "success" || state == "canceled") return always;
  if (state == "transcribing" && session_of(snapshot).is_string() && facts.pasted) return always;
  // Null equals null, so dismissing a dictation without an id hides any snapshot without one.
  if (facts.dismissed) return *facts.dismissed != session_of(snapshot);
  return true;
}

}  // namespace shell

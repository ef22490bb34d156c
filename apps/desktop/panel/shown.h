// Whether the floating panel is wanted on screen for a dictation's snapshot. The first rule that
// applies decides: never in a probe run or with the panel switched off; always while a timed notice
// runs; a settled dictation (idle, success, canceled) and a transcribing one whose text was already
// pasted only with visibility "always"; otherwise unless the user dismissed this very dictation.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "apps/desktop/panel/state.h"
#include "base/clock.h"
#include "base/json/document.h"

namespace shell {

// What the rule reads besides the snapshot, each copied out of its own slot.
struct PanelFacts {
  bool probe = false;
  std::string visibility = "recording";  // "recording", "always" or "off"
  bool notice_running = false;           // the notice-until instant lies ahead
  // The dismissed session id (null for a dictation without one); none when nothing is dismissed.
  std::optional<base::json::Value> dismissed = std::nullopt;
  // The paste keystroke of the snapshot's session was sent.
  bool pasted = false;
};

bool panel_shown(const PanelFacts& facts, const base::json::Value& snapshot);

// The facts for `snapshot` from the panel's slots, at `now`.
PanelFacts facts_of(const panel::PanelState& panel, bool probe, std::string visibility, base::Clock::Instant now,
                    const base::json::Value& snapshot);

// The snapshot's `session_id` as the dismiss rule compares it: null when it has none.
base::json::Value session_of(const base::json::Value& snapshot);

}  // namespace shell

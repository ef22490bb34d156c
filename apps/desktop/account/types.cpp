/*
 * Turns account values into text through the Enum, Record and Codec specialisations declared in
 * types.h.
 */
#include "apps/desktop/account/types.h"

namespace account {

std::string_view error_word(ErrorKind kind) { return base::json::enum_text(kind); }

std::string snapshot_json(const Snapshot& snapshot) { return base::json::to_text(snapshot); }

std::string event_json(const Event& event) { return base::json::to_text(event); }

}  // namespace account

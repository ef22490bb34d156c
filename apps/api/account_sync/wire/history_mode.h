// The enrolment mode the user picks for the transcript history: only dictations that finish after
// the enrolment, or the transcripts already on this device too. Read from its exact text or the
// object {"<text>":null}; any other text names neither and is refused. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/json/codec.h"

namespace account_sync::history_wire {

enum class HistoryMode : std::uint8_t { future_only, include_existing };

}  // namespace account_sync::history_wire

template <>
struct base::json::Enum<account_sync::history_wire::HistoryMode> {
  static constexpr std::array<std::string_view, 2> names = {"future_only", "include_existing"};
};

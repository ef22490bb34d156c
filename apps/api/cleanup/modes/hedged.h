// Hedged generation: the profile's model (the primary) is asked first and, when the profile names
// a fallback and the primary has not answered within an adaptive wait, the fallback is asked too;
// the first accepted answer wins and the other request is stopped. At most one primary and one
// fallback request per hedge. The wait is twice the primary's recent median response time, never
// below the configured wait (1.5 s by default) nor above 15 s, and 3 s until three samples exist.
//
// The two requests run on threads of their own, each with a fresh diagnostics record in scope; the
// hedge writes its model attempts and the winner's facts into the record in scope of the calling
// thread (nothing when there is none). All waiting is on the given clock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/cleanup/interfaces/processor.h"
#include "apps/api/cleanup/modes/records.h"
#include "apps/api/cleanup/modes/request_outcome.h"
#include "base/clock.h"

namespace cleanup::modes::processing {

// Turns one model reply into the final text or the reason it cannot be used.
using Accept = std::function<transcription::Result<std::string>(std::string_view reply)>;

struct FallbackWait {
  transcription::ModelSelection model;
  std::chrono::milliseconds wait;
};

// The fallback model and how long the primary gets before it is asked; none without both models.
// Reads the processor's response-time table. Any thread.
std::optional<FallbackWait> fallback_wait(const ModeProfile& profile, Processor& processor);

// Every model attempt found the local model without capacity (false without attempts).
bool local_capacity_only(const diagnostics::Diagnostics& record);

struct HedgeRequest {
  const ModeProfile& profile;
  transcription::ModelSelection first;  // `text_model`, else `fallback_model`
  std::string_view instructions;
  std::string_view input;
  Accept accept;
  std::optional<speculative::TakenDraft> draft;
};

// The winner's text, or the error of the request that finished last when none produced text.
// Returns only after every request it started has finished or been stopped. When `stop` is
// requested first it returns "interrupted" without recording a sample or the winner's facts, and
// leaves unfinished attempts "pending" for the caller to mark. Blocks; any thread.
transcription::Result<std::string> generate_hedged(Processor& processor, HedgeRequest request,
                                                   base::Clock& clock, std::stop_token stop = {});

}  // namespace cleanup::modes::processing

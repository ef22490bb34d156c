// Whether one mode profile may be stored or run: its identifier, lengths, the instructions a Super
// or Command mode needs, its model choices, its two waits and its saved prompt versions. The
// readers check only shape; this checks values. Pure apart from the model checks, which ask the
// text-model catalogue. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/cleanup/interfaces/processor.h"
#include "apps/api/cleanup/interfaces/provider.h"
#include "apps/api/cleanup/modes/attempt.h"
#include "apps/api/cleanup/modes/records.h"
#include "apps/api/cleanup/modes/request_outcome.h"
#include "apps/api/transcription/error.h"
#include "apps/api/transcription/vocabulary.h"
#include "base/clock.h"

namespace cleanup::modes {

// The error of the first check that fails, in a fixed order; "invalid_request" with the check's
// sentence, or the catalogue's own error for a refused model.
transcription::Result<void> validate_profile(const ModeProfile& profile, const provider::Catalog& models);

}  // namespace cleanup::modes

// The run of a mode over one attempt's transcript and the small pieces its callers share. A run
// blocks on its model requests (hedged, see hedged.h) and records into the diagnostics record in
// scope of the calling thread. Any thread.
namespace cleanup::modes::processing {

// "invalid_request", not retryable, with `message`: the shared error of request checks.
transcription::ApiError invalid(std::string message);

// Records `reason` as the diagnostics' `rejection` and returns the retryable
// "invalid_provider_response" of a reply that failed the Super check.
transcription::ApiError rejected(std::string_view reason);

// How long a Super run may take: the profile's polishing wait (3 s by default), stretched for a
// fallback to its wait plus 2 s and to the adaptive fallback wait plus 2 s.
std::chrono::milliseconds polish_timeout(const ModeProfile& profile, Processor& processor);

// Marks the model attempts still pending (or already timed out) of a timed-out run as "timed_out"
// with "provider_timeout", their elapsed time counted up to the record's `processing_ms`.
void timed_out(diagnostics::Diagnostics& record);

// The context a run may show the model under the profile's policy: nothing for Regular; over
// 64 KiB in total is refused; Command needs selected text.
transcription::Result<ContextSnapshot> permitted_context(const ModeProfile& profile, const ContextSnapshot& context);

using Body = std::function<transcription::Result<std::string>(std::stop_token stop)>;

// Why a run or one of its model requests ended by throwing instead of answering.
inline constexpr std::string_view kStoppedUnexpectedly =
    "Text processing stopped unexpectedly. Original text is retained.";

// Runs `body` on a thread of its own (with the caller's diagnostics record in scope) and returns
// its result, unless `deadline` passes first: a pending fallback request then gets until 3 s after
// its start; after that the body is stopped and joined, the record's attempts are marked timed out
// and the result is "provider_timeout" with `timeout_message`. A body that throws is logged and the
// result is "provider_failed" with kStoppedUnexpectedly. Blocks; any thread.
transcription::Result<std::string> within_deadline(
    std::chrono::milliseconds deadline, const Body& body, base::Clock& clock,
    std::string_view timeout_message = "Text processing timed out. Retry from the saved transcript.");

// Turns the attempt's raw transcript into its final text: the dictionary, then nothing more for
// Regular; Super polishes the editable spans and Command applies the dictation to the selection,
// each through the hedged generation (a taken draft serves as its primary request) with every
// reply checked. Blocks until done or `stop` is requested.
transcription::Result<std::string> run(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary,
                                       Processor& processor, std::optional<speculative::TakenDraft> draft,
                                       base::Clock& clock, std::stop_token stop = {});

}  // namespace cleanup::modes::processing

// The overall deadline of a run (declared in processing.h).
#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/processing.h"
#include "base/runtime/with_deadline.h"

namespace cleanup::modes::processing {

namespace {
// A fallback request that started late gets this long before the run gives up on it.
constexpr std::chrono::milliseconds kLateFallbackGrace{3'000};
}  // namespace

transcription::Result<std::string> within_deadline(std::chrono::milliseconds deadline, const Body& body,
                                                   base::Clock& clock, std::string_view timeout_message) {
  const auto record = diagnostics::current();
  const auto start = clock.now();
  // At the deadline a fallback request still pending gets until its grace ends.
  auto late_fallback = [&]() -> std::optional<base::Clock::Instant> {
    std::optional<base::Clock::Instant> latest;
    if (record)
      for (const auto& a : record->copy().model_attempts)
        if (a.role == diagnostics::role::fallback && a.state == diagnostics::state::pending) {
          const auto candidate = start + std::chrono::milliseconds(a.started_after_ms) + kLateFallbackGrace;
          if (!latest || candidate > *latest) latest = candidate;
        }
    return latest;
  };
  auto result =
      base::runtime::with_deadline("mode run", {clock, start + deadline, {}, late_fallback}, [&](std::stop_token stop) {
        diagnostics::Scope scope(record);
        return body(stop);
      });
  if (result) return std::move(*result);
  if (result.error() == base::runtime::Unfinished::threw)
    // The body broke instead of answering (logged): the run fails as a provider failure would, and
    // the process goes on.
    return std::unexpected(cleanup::failure(transcription::ErrorCode::provider_failed,
                                            std::string(kStoppedUnexpectedly),
                                            transcription::Retry::yes));
  diagnostics::update(timed_out);
  return std::unexpected(cleanup::failure(transcription::ErrorCode::provider_timeout, std::string(timeout_message),
                                          transcription::Retry::yes));
}

}  // namespace cleanup::modes::processing

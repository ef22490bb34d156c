// The overall deadline of a run (declared in processing.h).
#include <condition_variable>
#include <mutex>
#include <thread>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/processing.h"

namespace cleanup::modes::processing {

namespace {
// A fallback request that started late gets this long before the run gives up on it.
constexpr std::chrono::milliseconds kLateFallbackGrace{3'000};
}  // namespace

transcription::Result<std::string> within_deadline(std::chrono::milliseconds deadline, const Body& body,
                                                   base::Clock& clock, std::string_view timeout_message) {
  const auto record = diagnostics::current();
  const auto start = clock.now();
  auto timer = start + deadline;
  std::mutex mutex;
  std::condition_variable_any finished;
  std::optional<transcription::Result<std::string>> result;
  std::jthread worker([&](std::stop_token stop) {
    diagnostics::Scope scope(record);
    auto r = body(stop);
    std::lock_guard g(mutex);
    result = std::move(r);
    finished.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    for (;;) {
      if (clock.wait_until(lock, finished, timer, {}, [&] { return result.has_value(); })) return std::move(*result);
      std::optional<base::Clock::Instant> latest;
      if (record)
        for (const auto& a : record->copy().model_attempts)
          if (a.role == diagnostics::role::fallback && a.state == diagnostics::state::pending) {
            const auto candidate = start + std::chrono::milliseconds(a.started_after_ms) + kLateFallbackGrace;
            if (!latest || candidate > *latest) latest = candidate;
          }
      if (!latest || *latest <= clock.now()) break;
      timer = *latest;
    }
  }
  worker.request_stop();
  worker.join();
  diagnostics::update(timed_out);
  return std::unexpected(
      cleanup::failure(transcription::ErrorCode::provider_timeout, std::string(timeout_message), transcription::Retry::yes));
}

}  // namespace cleanup::modes::processing

// The automatic run of a dictation: the captured mode over the job's transcript, once per job,
// with the context the desktop delivered (waited for up to 5 s) or, without it, the original.
#include "apps/api/cleanup/failure.h"
#include "apps/api/cleanup/modes/captured.h"
#include "apps/api/cleanup/modes/retention.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/vocabulary/processing.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace cleanup::modes::service {

using transcription::ErrorCode;
using transcription::Retry;
namespace status = transcription::job_status;

namespace {

constexpr auto kCaptureWait = std::chrono::seconds(5);

}  // namespace

Result<std::optional<ProcessingAttempt>> ModeService::recorded_run(const base::Uuid& job_id, std::stop_token stop) {
  using Found = std::optional<ProcessingAttempt>;
  auto job = TRY(options_.jobs->get(job_id));
  if (!std::holds_alternative<status::Succeeded>(job.status)) return Found();
  for (auto& attempt : TRY(attempts(job_id)))
    if (attempt.id == job_id) return Found(std::move(attempt));

  // Subscribing before each reading means a context stored between the reading and the wait wakes
  // the wait; the 5 s are one deadline for the whole resolution.
  const auto deadline = options_.clock->now() + kCaptureWait;
  captured::CapturedMode capture;
  for (;;) {
    auto receiver = subscribe();
    auto read = TRY(captured_mode(job.request.recording_id));
    if (!read) return Found();
    if (!read->context_pending) {
      capture = std::move(*read);
      break;
    }
    if (options_.clock->now() >= deadline) {
      TRY(complete_context_capture(job.request.recording_id, std::nullopt));
      continue;
    }
    (void)receiver.recv_until(*options_.clock, deadline, stop);
    if (stop.stop_requested()) return Found();
  }

  job = TRY(options_.jobs->get(job_id));
  if (job.recovery && job.recovery->canceled) return Found();
  if (capture.context_erased) return Found(TRY(context_unavailable(job_id, capture)));
  ProcessRequest request{job_id, capture.profile.id, capture.profile.revision, capture.context};
  return Found(TRY(start_with_profile(job_id, std::move(request), capture.profile)));
}

Result<ProcessingAttempt> ModeService::context_unavailable(const base::Uuid& job_id,
                                                           const captured::CapturedMode& capture) {
  ProcessingAttempt attempt;
  {
    auto lock = lock_service();
    auto job = TRY(options_.jobs->get(job_id));
    const auto path = attempt_path(job_id, job_id);
    auto exists = base::fs::is_present(path);
    if (!exists) return std::unexpected(captured::storage());
    if (*exists) return private_files::read_json<ProcessingAttempt>(path);
    const auto* succeeded = std::get_if<status::Succeeded>(&job.status);
    if (!succeeded)
      return std::unexpected(cleanup::failure(ErrorCode::invalid_request, "Transcription has not completed.", Retry::no));
    const auto& raw = succeeded->result.transcript.raw_text;
    auto processed = TRY(vocabulary::processing::process(raw, job.request.options.vocabulary));
    attempt.id = job_id;
    attempt.job_id = job_id;
    attempt.created_at_ms = options_.clock->unix_ms();
    attempt.profile = capture.profile;
    attempt.request = ProcessRequest{job_id, capture.profile.id, capture.profile.revision, ContextSnapshot{}};
    attempt.raw_text = raw;
    attempt.input_text = processed.text();
    attempt.prompt_version = kPromptVersion;
    if (capture.profile.kind == ModeKind::super) {
      attempt.state = attempt_state::Succeeded{attempt.input_text};
      attempt.diagnostics.original_used = true;
      attempt.diagnostics.original_reason = ErrorCode::interrupted;
      TRY(retention::erase_success_context(attempt));
    } else {
      attempt.state = attempt_state::Failed{cleanup::failure(
          ErrorCode::invalid_request,
          "Original context is unavailable. Process the saved transcript with fresh context, or start a new dictation.",
          Retry::no)};
    }
    TRY(private_files::private_dir(path.parent_path()));
    TRY(private_files::write_json(path, attempt));
  }
  notify_completion();
  return attempt;
}

std::expected<void, transcription::ApiError> ModeService::start_recorded(const base::Uuid& job_id) {
  TRY(recorded_run(job_id));
  return {};
}

}  // namespace cleanup::modes::service

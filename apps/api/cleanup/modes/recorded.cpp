// The automatic run of a dictation: the captured mode over the job's transcript, once per job,
// with the context the desktop delivered (waited for up to 5 s) or, without it, the original.
#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/captured.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/cleanup/modes/retention.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace cleanup::modes::service {

using transcription::ErrorCode;
using transcription::Retry;
namespace status = transcription::job_status;

namespace {

constexpr auto kCaptureWait = std::chrono::seconds(5);

// The request of a dictation's automatic run: operation id = job id, the captured profile and context.
ProcessRequest recorded_request(const base::Uuid& job_id, const captured::CapturedMode& capture) {
  return ProcessRequest{job_id, capture.profile.id, capture.profile.revision, capture.context};
}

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
  return Found(TRY(start_with_profile(job_id, recorded_request(job_id, capture), capture.profile)));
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
    auto request = recorded_request(job_id, capture);
    request.context = ContextSnapshot{};
    attempt = TRY(new_attempt(job_id, std::move(request), capture.profile, succeeded->result.transcript.raw_text,
                              job.request.options.vocabulary));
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

void ModeService::prepare_draft(const base::Uuid& recording_id, std::string_view preview_text,
                                const transcription::Vocabulary& vocabulary) {
  // Only a bound Super mode that processes while speaking opens an entry; every other preview
  // stops here without touching the disk.
  if (!drafts_.has_entry(recording_id)) return;
  // Read without the service lock: the file is replaced atomically, and a live preview should not
  // wait behind a start.
  auto capture = read_capture(recording_id);
  if (!capture || !*capture) return;
  // A draft must see the context the final run will see; while it is pending or after it was lost
  // that is unknown, so no draft could be reused.
  if ((*capture)->context_pending || (*capture)->context_erased) return;
  // The attempt the automatic run will build, over the preview. No job exists yet; ids are no part
  // of the draft key.
  auto request = recorded_request(base::Uuid{}, **capture);
  auto context = processing::permitted_context((*capture)->profile, request.context);
  if (!context) return;
  request.context = std::move(*context);
  auto attempt = new_attempt(base::Uuid{}, std::move(request), (*capture)->profile, preview_text, vocabulary);
  if (!attempt) return;
  drafts_.offer(recording_id, std::move(*attempt), vocabulary, options_.processor);
}

std::expected<void, transcription::ApiError> ModeService::start_recorded(const base::Uuid& job_id) {
  TRY(recorded_run(job_id));
  return {};
}

}  // namespace cleanup::modes::service

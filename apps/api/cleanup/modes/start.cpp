// Starting a mode run: the idempotent start per operation id, the durable pending attempt, the run
// under its deadline on the service's task threads and the completion that stores its outcome.
#include <fmt/format.h>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/captured.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/cleanup/modes/retention.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/latency/measurements.h"
#include "apps/api/latency/trace.h"
#include "apps/api/limits/errors.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/vocabulary/processing.h"
#include "base/fs/status.h"
#include "base/log/log.h"
#include "base/runtime/firewall.h"
#include "base/result.h"

namespace cleanup::modes::service {

using transcription::ErrorCode;
using transcription::Retry;
namespace status = transcription::job_status;

namespace {

// Every new attempt reserves this much of the storage budget until its run has ended.
constexpr std::uint64_t kAttemptReservation = 4 * 1024 * 1024;

// Converts by number, not by name, so both enums must give each kind the same value; adding a kind
// to one alone would file measurements under the wrong mode.
latency::measurements::ModeKind measured_kind(ModeKind kind) {
  return static_cast<latency::measurements::ModeKind>(static_cast<std::uint8_t>(kind));
}

// Once a stored attempt's context has been erased, its request no longer equals the one first
// sent, so the digest taken beforehand is compared instead. A digest that cannot be computed
// counts as a different request. The caller must first reduce the context to what the stored
// profile permits.
bool same_request(const ProcessingAttempt& stored, const ProcessRequest& request) {
  if (stored.request_digest) {
    auto digest = retention::digest(request);
    return digest && *digest == *stored.request_digest;
  }
  return stored.request == request;
}

}  // namespace

// Tracing is optional; without it, this and detail do nothing.
void ModeService::mark(const base::Uuid& recording_id, std::string_view stage) {
  if (options_.latency) latency::mark(options_.latency->traces, recording_id, stage);
}

void ModeService::detail(const base::Uuid& recording_id, std::string_view name, base::json::Value value) {
  if (options_.latency) latency::detail(options_.latency->traces, recording_id, name, std::move(value));
}

// A failure to read the limits is kept in the options and surfaces here, so it refuses new
// attempts but not a repeat of a stored one.
Result<std::uint64_t> ModeService::limit() const {
  if (!options_.limits) return std::unexpected(options_.limits.error());
  return options_.limits->device_work_concurrency;
}

// A given profile is one captured with the recording and is used as it is; without one, the
// profile is looked up in the catalogue. A regular attempt returns finished, other kinds return
// pending and end in complete_run.
Result<ProcessingAttempt> ModeService::start_with_profile(const base::Uuid& job_id, ProcessRequest request,
                                                          std::optional<ModeProfile> profile) {
  // Held until return, so two calls with the same operation id cannot both find the file absent
  // and start twice. complete_run takes the same lock to store its outcome.
  auto lock = lock_service();
  auto job = TRY(options_.jobs->get(job_id));
  const auto recording_id = job.request.recording_id;
  const auto path = attempt_path(job_id, request.operation_id);
  auto exists = base::fs::is_present(path);
  if (!exists) return std::unexpected(storage());
  if (*exists) {
    auto stored = TRY(private_files::read_json<ProcessingAttempt>(path));
    // Filtered by the stored profile, because that is how the first request was reduced before it
    // was saved. If the profile forbids the application name, a repeat carrying "Mail" loses it
    // here and still matches.
    request.context = TRY(processing::permitted_context(stored.profile, request.context));
    if (!same_request(stored, request)) return std::unexpected(conflict("This operation ID was already used with different input."));
    return stored;
  }
  // Comes after the check for a repeat, so an operation that is already stored gets its attempt
  // back even when the capture is gone.
  if (profile) {
    auto captured = base::fs::is_present(capture_path(recording_id));
    if (!captured) return std::unexpected(storage());
    if (!*captured)
      return std::unexpected(
          cleanup::failure(ErrorCode::invalid_request, "This recording's context was discarded.", Retry::no));
  }
  // With a limit of 2 and two runs going, a third start is refused. The check comes before the
  // kind is known, so regular attempts are refused too, although they never take a slot.
  if (running_.size() >= TRY(limit()))
    return std::unexpected(limits::busy("Text processing is busy; retry from the saved transcript."));
  auto reservation = TRY(options_.budget->reserve(path, options_.dir, kAttemptReservation));
  if (!profile) {
    auto settings = TRY(options_.catalogue->settings());
    // Id and revision must both match: if the mode was edited since the caller read it, the start
    // is refused rather than run with other settings.
    for (auto& candidate : settings.profiles)
      if (candidate.id == request.profile_id && candidate.revision == request.profile_revision) {
        profile = std::move(candidate);
        break;
      }
    if (!profile) return std::unexpected(conflict("The selected mode changed. Reload it before processing."));
  }
  // Worked out now because the request is moved into the attempt further down. An attempt whose
  // operation id is the job id leaves `selected` alone; any other makes itself the selected one.
  const bool write_selected = request.operation_id != job_id;
  const auto started = options_.clock->now();
  mark(recording_id, "cleanup_requested");
  TRY(validate_profile(*profile, *options_.models));
  // Must come before new_attempt, which stores the request, so that context the profile does not
  // permit never reaches the disk.
  request.context = TRY(processing::permitted_context(*profile, request.context));
  const auto* succeeded = std::get_if<status::Succeeded>(&job.status);
  if (!succeeded)
    return std::unexpected(cleanup::failure(ErrorCode::invalid_request,
                                            "Processing requires a successful saved transcript.", Retry::no));
  const auto& vocabulary = job.request.options.vocabulary;
  auto attempt = TRY(new_attempt(job_id, std::move(request), *profile, succeeded->result.transcript.raw_text, vocabulary));
  TRY(private_files::private_dir(path.parent_path()));

  // The attempt goes first: if that write fails, `selected` is not touched and cannot name an
  // attempt that was never saved.
  auto write = [&]() -> Result<void> {
    TRY(private_files::write_json(path, attempt));
    if (write_selected)
      TRY(private_files::write_bytes(path.parent_path() / "selected", base::json::to_text(attempt.id)));
    return {};
  };

  // Regular needs no model: the text after vocabulary processing is already the result. The whole
  // attempt finishes under the lock, without a slot or a task.
  if (attempt.profile.kind == ModeKind::regular) {
    attempt.state = attempt_state::Succeeded{attempt.input_text};
    TRY(retention::erase_success_context(attempt));
    TRY(write());
    // Only after the result is on disk, so a failed write returns before the capture is touched.
    TRY(erase_completed_capture(attempt));
    mark(recording_id, "mode_result_durable");
    record_stage(job_id, attempt.profile.kind, started, latency::measurements::Outcome::succeeded);
    notify_completion();
    return attempt;
  }

  mark(recording_id, "mode_processing_start");
  // Saved as pending before anything runs, so a process that dies midway leaves a file that the
  // next listing can repair. A failed write returns here, before a slot is taken.
  TRY(write());
  running_.insert(attempt.id);
  auto live = std::make_shared<diagnostics::Shared>();
  {
    // This mutex is taken while the service lock is held, here and in complete_run; code that
    // needs both must keep that order.
    std::lock_guard g(live_mutex_);
    live_[attempt.id] = live;
  }
  // The run gets its own attempt and vocabulary, because the attempt is also returned to the
  // caller and the vocabulary belongs to the local job. The reservation moves in, so the space
  // stays reserved for as long as the run lasts.
  auto posted = runs_.post([this, attempt, reservation = std::move(reservation), recording_id, live,
                            vocabulary = vocabulary, started](std::stop_token stop) mutable {
    complete_run(std::move(attempt), std::move(reservation), recording_id, std::move(live), std::move(vocabulary),
                 started, stop);
  });
  if (!posted) {
    // The service is being dropped: nothing will run it, and the next listing repairs the file.
    running_.erase(attempt.id);
    std::lock_guard g(live_mutex_);
    live_.erase(attempt.id);
  }
  return attempt;
}

// Writes nothing. The raw transcript is kept untouched beside the input text, which is the same
// transcript after vocabulary processing.
Result<ProcessingAttempt> ModeService::new_attempt(const base::Uuid& job_id, ProcessRequest request,
                                                   const ModeProfile& profile, std::string_view raw_text,
                                                   const transcription::Vocabulary& vocabulary) const {
  auto processed = TRY(vocabulary::processing::process(raw_text, vocabulary));
  ProcessingAttempt attempt;
  // The operation id becomes the attempt id, and so the file name by which a repeat is found. It
  // is read before the request is moved away below.
  attempt.id = request.operation_id;
  attempt.job_id = job_id;
  attempt.created_at_ms = options_.clock->unix_ms();
  attempt.profile = profile;
  attempt.request = std::move(request);
  attempt.raw_text = raw_text;
  attempt.input_text = processed.text();
  attempt.prompt_version = kPromptVersion;
  attempt.state = attempt_state::Pending{};
  return attempt;
}

void ModeService::record_stage(const base::Uuid& job_id, ModeKind kind, base::Clock::Instant started,
                               latency::measurements::Outcome outcome) {
  const auto path = options_.latency_file;
  // An empty path turns stage measurements off.
  if (path.empty()) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(options_.clock->now() - started).count();
  // A negative duration is raised to 0 before the cast; otherwise -5 ms would wrap to a huge
  // unsigned number.
  latency::measurements::record_stage(path, job_id, measured_kind(kind), latency::measurements::Stage::cleanup,
                                      static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)), outcome);
}

// Super takes its own timeout even when its model is local. Other kinds get 15 minutes with a
// local model and 2 minutes otherwise, which includes a profile with no text model.
std::chrono::milliseconds ModeService::run_deadline(const ModeProfile& profile) const {
  if (profile.kind == ModeKind::super) return processing::polish_timeout(profile, *options_.processor);
  if (profile.text_model && profile.text_model->provider == transcription::ProviderId::local)
    return std::chrono::seconds(900);
  return std::chrono::seconds(120);
}

Result<std::string> ModeService::run_body(const ProcessingAttempt& attempt, const transcription::Vocabulary& vocabulary,
                                          const base::Uuid& recording_id, std::stop_token stop) {
  auto draft = drafts_.take(recording_id, attempt, vocabulary);
  return processing::run(attempt, vocabulary, *options_.processor, std::move(draft), *options_.clock, stop);
}

// Runs on a task thread with its own copies. The model work is done without the service lock, so
// other attempts can start and be listed meanwhile; the lock is taken only to store the outcome.
void ModeService::complete_run(ProcessingAttempt attempt, limits::storage::Reservation reservation,
                               base::Uuid recording_id, std::shared_ptr<diagnostics::Shared> live,
                               transcription::Vocabulary vocabulary, base::Clock::Instant started,
                               std::stop_token stop) {
  auto& clock = *options_.clock;
  // The run ends early only when the service is being dropped; its model requests see that too.
  auto body = [&](std::stop_token deadline_stop) {
    // Joins the two reasons to stop into one token. The callbacks are declared after the source
    // they signal, so they are unregistered before it is destroyed.
    std::stop_source either;
    std::stop_callback on_deadline(deadline_stop, [&] { either.request_stop(); });
    std::stop_callback on_drop(stop, [&] { either.request_stop(); });
    return run_body(attempt, vocabulary, recording_id, either.get_token());
  };
  // Whatever throws on the way to the outcome ends the run as a broken one: the attempt still gets
  // its final state, and the slot and the waiters are freed below.
  Result<std::string> result = std::unexpected(
      cleanup::failure(ErrorCode::provider_failed, std::string(processing::kStoppedUnexpectedly), Retry::yes));
  (void)base::runtime::guarded("mode run", [&] {
    auto measured = diagnostics::measure_into(
        live, clock, [&] { return processing::within_deadline(run_deadline(attempt.profile), body, clock); });
    attempt.diagnostics = std::move(measured.diagnostics);
    // Replaces the failure set above. If something throws first, this line is not reached and that
    // retryable failure stands.
    result = std::move(measured.result);
  });
  if (!result && result.error().code == ErrorCode::provider_timeout) processing::timed_out(attempt.diagnostics);
  mark(recording_id, "mode_processing_done");
  if (result) {
    attempt.state = attempt_state::Succeeded{std::move(*result)};
  } else if (attempt.profile.kind == ModeKind::super) {
    // A Super dictation never fails: the original stands in, with the reason kept for the notice.
    attempt.state = attempt_state::Succeeded{attempt.input_text};
    attempt.diagnostics.original_used = true;
    attempt.diagnostics.original_reason = result.error().code;
    attempt.diagnostics.selected_model.reset();
  } else {
    attempt.state = attempt_state::Failed{result.error()};
  }
  {
    auto lock = lock_service();
    // A throw while storing the outcome counts as a failed write: the slot is freed all the same.
    bool persisted = false;
    (void)base::runtime::guarded("mode result", [&] {
      // The inner lambda gives TRY a Result to return from, so the first step that fails skips the
      // rest and leaves persisted false. Context is erased before the write, so the saved file
      // holds the final form.
      persisted = [&]() -> Result<void> {
        TRY(retention::erase_success_context(attempt));
        TRY(private_files::write_json(attempt_path(attempt.job_id, attempt.id), attempt));
        TRY(erase_completed_capture(attempt));
        return {};
      }().has_value();
      if (!persisted) return;
      mark(recording_id, "mode_result_durable");
      // A Super attempt that fell back to its original text is stored as succeeded but measured as
      // failed.
      const bool clean =
          std::holds_alternative<attempt_state::Succeeded>(attempt.state) && !attempt.diagnostics.original_used;
      record_stage(attempt.job_id, attempt.profile.kind, started,
                   clean ? latency::measurements::Outcome::succeeded : latency::measurements::Outcome::failed);
    });
    if (!persisted) base::log::error("Mode result persistence failed; original transcript retained");
    // Done whether or not the write worked, or the slot would stay taken until the service closes.
    // A file still marked pending is then repaired by a later listing.
    running_.erase(attempt.id);
    {
      std::lock_guard g(live_mutex_);
      live_.erase(attempt.id);
    }
    // Comes last, after the file is written and the slot freed, so a waiter that wakes and lists
    // the attempts finds the final state.
    notify_completion();
  }
  (void)reservation;  // given back here, once the outcome is stored
}

}  // namespace cleanup::modes::service

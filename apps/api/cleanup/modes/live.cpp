// What the desktop reads and writes around delivering a dictation's text: the live state of the
// job's processing, the wait for the automatic run's text, and the delivery receipt.
#include "apps/api/cleanup/modes/live.h"

#include <fmt/format.h>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/captured.h"
#include "apps/api/cleanup/modes/service.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/vocabulary/processing.h"
#include "base/fs/status.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace cleanup::modes::captured {

std::optional<std::string> delivery_notice(const diagnostics::Diagnostics& diagnostics) {
  using transcription::ErrorCode;
  // A wholly kept original takes precedence: the sentence count below is then not looked at.
  if (diagnostics.original_used) {
    // Stays in place when no reason was recorded or its code has no case below. With
    // `provider_timeout` the notice reads "The polishing model took too long, so your original was
    // used."
    std::string_view reason = "The polishing model could not answer";
    if (diagnostics.original_reason) switch (*diagnostics.original_reason) {
        case ErrorCode::authentication_failed: reason = "The polishing provider rejected your key"; break;
        case ErrorCode::rate_limited: reason = "The polishing model hit its rate limit"; break;
        case ErrorCode::provider_timeout: reason = "The polishing model took too long"; break;
        case ErrorCode::invalid_provider_response: reason = "Quillo's check refused the model's answer"; break;
        case ErrorCode::interrupted: reason = "Polishing was interrupted"; break;
        default: break;
      }
    return fmt::format("{}, so your original was used.", reason);
  }
  if (diagnostics.original_sentences == 0) return std::nullopt;
  if (diagnostics.original_sentences == 1)
    return "Polished, except 1 sentence Quillo's check refused; it stays as you said it.";
  return fmt::format("Polished, except {} sentences Quillo's check refused; they stay as you said them.",
                     diagnostics.original_sentences);
}

}  // namespace cleanup::modes::captured

namespace cleanup::modes::service {

using transcription::ErrorCode;
using transcription::Retry;
namespace status = transcription::job_status;

namespace {

// The longest pause between two looks at the job's state, so a change that wakes nobody is still
// noticed about 100 ms later.
constexpr auto kDeliveryPass = std::chrono::milliseconds(100);
constexpr std::size_t kAppChars = 80;

// The file's record, or nothing when it is absent.
template <class T>
Result<std::optional<T>> read_optional(const std::filesystem::path& path) {
  // A failed presence check is a storage error, not absence; otherwise an unreadable folder would
  // look like a job with no selection or receipt.
  auto present = base::fs::is_present(path);
  if (!present) return std::unexpected(captured::storage());
  if (!*present) return std::optional<T>();
  return std::optional<T>(TRY(private_files::read_json<T>(path)));
}

// The first 80 characters; none when they hold nothing but white space.
std::optional<std::string> cut_app(const std::optional<std::string>& app) {
  if (!app) return std::nullopt;
  auto chars = base::unicode::decode(*app);
  // Counts decoded characters but cuts at the byte where the 81st begins, so no multi-byte
  // character is split. A name of 100 two-byte letters keeps 160 bytes.
  std::string cut = chars.size() <= kAppChars ? *app : app->substr(0, chars[kAppChars].begin);
  // Tested after the cut: 80 spaces followed by a name also give none.
  if (base::unicode::blank(cut)) return std::nullopt;
  return cut;
}

transcription::ApiError not_completed() {
  return cleanup::failure(ErrorCode::invalid_request, "Transcription has not completed.", Retry::no);
}

}  // namespace

// Gathers the snapshot from the job store, the attempt list and two small files in the job's
// folder. An absent `selected` or `delivery` file leaves its field empty, while a failed read
// fails the whole call.
Result<captured::LiveProcessing> ModeService::live_processing(const base::Uuid& job_id) {
  auto job = TRY(options_.jobs->get(job_id));
  captured::LiveProcessing live;
  live.bound = TRY(captured_mode(job.request.recording_id)).has_value();
  auto list = TRY(attempts(job_id));
  const auto folder = options_.dir / job_id.to_string();
  auto selected = TRY(read_optional<base::Uuid>(folder / "selected"));
  for (auto& attempt : list) {
    // The automatic attempt is the one that carries the job's own id. The same attempt fills both
    // fields when it is also the selected one, and a selection that matches no listed attempt
    // leaves that field empty.
    if (attempt.id == job_id && !live.attempt) live.attempt = attempt;
    if (selected && attempt.id == *selected && !live.selected_attempt) live.selected_attempt = attempt;
  }
  live.delivery = TRY(read_optional<captured::DeliveryReceipt>(folder / "delivery"));
  return live;
}

// Blocks until the automatic attempt has finished, and returns its text or its own error. A job
// whose transcription has not succeeded is refused at once.
Result<std::string> ModeService::delivery_text(const base::Uuid& job_id, std::stop_token stop) {
  auto job = TRY(options_.jobs->get(job_id));
  const auto* succeeded = std::get_if<status::Succeeded>(&job.status);
  if (!succeeded) return std::unexpected(not_completed());
  auto started = TRY(recorded_run(job_id, stop));
  // Without a recorded run there is nothing to wait for: the raw transcript gets the vocabulary
  // stored in the job's request, and no attempt is consulted.
  if (!started) {
    auto processed = TRY(vocabulary::processing::process(succeeded->result.transcript.raw_text,
                                                         job.request.options.vocabulary));
    return processed.text();
  }
  for (;;) {
    // Subscribing comes before the state is read. The other way round, a change between the read
    // and the subscription would go unheard until the pass runs out.
    auto receiver = subscribe();
    auto live = TRY(live_processing(job_id));
    // An attempt that is not listed yet is waited for just like a pending one.
    if (live.attempt && !std::holds_alternative<attempt_state::Pending>(live.attempt->state)) {
      if (auto* done = std::get_if<attempt_state::Succeeded>(&live.attempt->state)) return std::move(done->text);
      // `std::get` throws for any state but `Failed`, so a further attempt state would need its
      // own branch above.
      return std::unexpected(std::get<attempt_state::Failed>(live.attempt->state).error);
    }
    (void)receiver.recv_until(*options_.clock, options_.clock->now() + kDeliveryPass, stop);
    if (stop.stop_requested())
      return std::unexpected(cleanup::failure(ErrorCode::interrupted, "The delivery wait was cancelled.", Retry::yes));
  }
}

Result<captured::PreparedDelivery> ModeService::prepare_delivery(const base::Uuid& job_id, std::stop_token stop) {
  auto text = TRY(delivery_text(job_id, stop));
  // The text arrives without its diagnostics, so the state is read again once the attempt has
  // finished. A job without an attempt falls back to default diagnostics.
  auto live = TRY(live_processing(job_id));
  const auto diagnostics = live.attempt ? live.attempt->diagnostics : diagnostics::Diagnostics{};
  return captured::PreparedDelivery{std::move(text), diagnostics.original_used, diagnostics.fallback_used,
                                    diagnostics.selected_model, captured::delivery_notice(diagnostics)};
}

Result<void> ModeService::record_delivery(const base::Uuid& job_id, bool copied, bool pasted,
                                          std::optional<std::uint64_t> stop_to_delivery_ms,
                                          std::optional<std::string> app) {
  // Held across the read, the change and both writes, so another holder of this lock cannot alter
  // the attempt in between and have its change overwritten.
  auto lock = lock_service();
  // Passing the job's id twice names the automatic attempt, so the receipt describes that one even
  // when another attempt is selected.
  const auto path = attempt_path(job_id, job_id);
  auto attempt = TRY(private_files::read_json<ProcessingAttempt>(path));
  // Filled by position, so the order must follow the declaration of `DeliveryReceipt`.
  // Neighbouring flags such as `copied` and `pasted` would swap without a compile error.
  captured::DeliveryReceipt receipt{attempt.id,
                                    attempt.diagnostics.original_used,
                                    attempt.diagnostics.fallback_used,
                                    attempt.diagnostics.selected_model,
                                    copied,
                                    pasted,
                                    options_.clock->unix_ms(),
                                    stop_to_delivery_ms,
                                    cut_app(app)};
  // The receipt is kept twice: inside the attempt's diagnostics and in the `delivery` file that
  // `live_processing` reads. The attempt is written first; if that fails, the earlier `delivery`
  // file stays as it was.
  attempt.diagnostics.delivery = receipt;
  TRY(private_files::write_json(path, attempt));
  return private_files::write_json(path.parent_path() / "delivery", receipt);
}

}  // namespace cleanup::modes::service

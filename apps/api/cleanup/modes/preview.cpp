// Trying an unsaved mode on a sample passage: the same run as a real one, under the same deadline,
// with nothing written anywhere. At most two previews run at once; a third is refused at once.
#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/modes/captured.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/cleanup/modes/service.h"
#include "base/result.h"
#include "base/unicode/unicode.h"

namespace cleanup::modes::service {

using transcription::ErrorCode;
using transcription::Retry;

namespace {

constexpr std::size_t kPassageLimit = 20'000;

transcription::ApiError refused(std::string message) {
  return cleanup::failure(ErrorCode::invalid_request, std::move(message), Retry::no);
}

}  // namespace

Result<captured::PreviewResult> ModeService::preview(const captured::PreviewRequest& request) {
  // A full house is a passing condition the page may retry, not a fault of the request.
  auto permit = base::sync::Permit::try_take(previews_);
  if (!permit)
    return std::unexpected(cleanup::failure(ErrorCode::rate_limited,
                                            "A mode preview is already running. Try again shortly.", Retry::yes));
  TRY(validate_profile(request.profile, *options_.models));
  auto context = TRY(processing::permitted_context(request.profile, request.context));
  transcription::Vocabulary vocabulary;
  if (request.job_id) {
    auto job = TRY(options_.jobs->get(*request.job_id));
    if (!std::holds_alternative<transcription::job_status::Succeeded>(job.status))
      return std::unexpected(refused("Choose a completed transcript."));
    vocabulary = job.request.options.vocabulary;
  }
  if (base::unicode::blank(request.text) || request.text.size() > kPassageLimit)
    return std::unexpected(refused("Try a passage between 1 and 20,000 UTF-8 bytes."));

  ProcessingAttempt attempt;
  attempt.profile = request.profile;
  attempt.request.profile_id = request.profile.id;
  attempt.request.profile_revision = request.profile.revision;
  attempt.request.context = std::move(context);
  attempt.raw_text = request.text;
  attempt.prompt_version = kPromptVersion;
  attempt.state = attempt_state::Pending{};

  auto& clock = *options_.clock;
  auto record = std::make_shared<diagnostics::Shared>();
  const auto start = clock.now();
  const auto deadline = request.profile.kind == ModeKind::super
                            ? processing::polish_timeout(request.profile, *options_.processor)
                            : std::chrono::milliseconds(std::chrono::seconds(120));
  auto measured = diagnostics::measure_into(record, clock, [&] {
    return processing::within_deadline(
        deadline,
        [&](std::stop_token stop) {
          return processing::run(attempt, vocabulary, *options_.processor, std::nullopt, clock, stop);
        },
        clock);
  });
  auto diagnostics = std::move(measured.diagnostics);
  diagnostics.processing_ms = diagnostics::whole_ms(clock.now() - start);
  // A slow model is the provider's time-out, as for real runs, so the page may offer a retry.
  if (!measured.result && measured.result.error().code == ErrorCode::provider_timeout && clock.now() - start >= deadline)
    return std::unexpected(
        cleanup::failure(ErrorCode::provider_timeout, "Mode preview timed out. Your settings were not changed.", Retry::yes));
  auto text = TRY(std::move(measured.result));
  return captured::PreviewResult{std::move(text), request.text, std::move(diagnostics)};
}

}  // namespace cleanup::modes::service

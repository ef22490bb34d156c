/*
 * Carries out one item of a planned batch, either transcribing saved audio or cleaning up existing
 * raw text, and returns the result as a Version. The input is hashed again and compared with the
 * plan before any model is called, and an earlier result with the same fingerprint is reused where
 * that is allowed. Stop and settings are checked once more at the end, so a result finished under
 * changed conditions is not returned.
 */
#include "apps/api/jobs/batches_fingerprint.h"
#include "apps/api/jobs/batches_service.h"
#include "apps/api/jobs/disk.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/limits/errors.h"
#include "base/result.h"
#include "base/runtime/with_deadline.h"

namespace jobs::batches {

using transcription::ErrorCode;
using transcription::Retry;

namespace {

transcription::ApiError abandoned() {
  return transcription::failure(ErrorCode::interrupted, "Historical processing was stopped.", Retry::yes);
}

// The provider call on a thread of its own, so that the time-out and the caller's stop can end the
// wait; the call is told to stop and joined before this returns, whatever ends it.
Result<transcription::Transcript> transcribe_bounded(runtime::Pipeline& pipeline,
                                                     providers::TranscriptionProvider& provider,
                                                     const providers::SavedAudio& audio,
                                                     const transcription::TranscriptionOptions& options,
                                                     std::stop_token stop) {
  auto& clock = pipeline.clock();
  const auto start = clock.now();
  const auto timeout = pipeline.work_timeout();
  // Compares with the room left instead of adding first, because the sum could overflow. The cast
  // rounds down: with 100.9 seconds left, a time-out of 100 is added and one of 101 becomes the
  // latest instant the clock can express.
  const auto deadline = timeout > std::chrono::duration_cast<std::chrono::seconds>(base::Clock::Instant::max() - start)
                            ? base::Clock::Instant::max()
                            : start + timeout;
  auto outcome = base::runtime::with_deadline("historical transcription", {clock, deadline, stop},
                                              [&](std::stop_token call_stop) {
                                                // The call gets `call_stop`, not the caller's token,
                                                // so that a time-out can reach it too. Capturing by
                                                // reference is enough because the thread is joined
                                                // before this function's locals go.
                                                return provider.transcribe(audio, options, call_stop);
                                              });
  // Whatever the provider returned passes through unchanged; the cases below are for a call that
  // produced nothing.
  if (outcome) return std::move(*outcome);
  switch (outcome.error()) {
    case base::runtime::Unfinished::stopped:
      return std::unexpected(abandoned());
    case base::runtime::Unfinished::timed_out:
      return std::unexpected(transcription::failure(ErrorCode::provider_timeout,
                                                    "Historical transcription timed out; audio retained.", Retry::yes));
    case base::runtime::Unfinished::threw:
    case base::runtime::Unfinished::not_run:
      break;
  }
  return std::unexpected(runtime::worker_stopped_error());
}

}  // namespace

Result<Version> BatchService::execute(runtime::Pipeline& pipeline, const Batch& batch, std::size_t index,
                                      std::stop_token stop) {
  // Throws std::out_of_range for an index outside the batch.
  const Item& item = batch.items.at(index);
  // The fingerprints were planned under the recorded identity and would not describe work done
  // with other settings.
  if (identity() != batch.execution_identity)
    return std::unexpected(invalid("Model routing/prompt settings changed; create a new batch."));
  const auto& request = batch.request;
  const bool reusable = cacheable(request);

  Version version;
  version.id = base::Uuid::v4();
  version.source = item.source;
  version.input_hash = item.input_hash;
  version.fingerprint = item.fingerprint;

  // The new Version keeps its own id and names the earlier one in reused_from. For a cleanup the
  // raw text comes from the source just read, not from the earlier result.
  auto reuse = [&](const Version& earlier, bool cleanup, const std::string& raw) {
    version.raw_text = cleanup ? raw : earlier.raw_text;
    version.text = earlier.text;
    version.transcript = earlier.transcript;
    version.reused_from = earlier.id;
  };

  std::optional<Version> earlier;
  if (request.operation == Operation::transcribe) {
    auto audio = TRY(pipeline.recordings()->audio(item.source.recording_id));
    // Checked before the cache lookup, so changed audio cannot be given the result of the old
    // recording.
    if (TRY(hash_audio(audio.path)) != item.input_hash)
      return std::unexpected(invalid("Saved audio changed since planning; make a new plan."));
    if (reusable) earlier = TRY(cached(item.fingerprint));
    if (earlier) {
      reuse(*earlier, false, {});
    } else {
      // Sharing ownership keeps the provider alive for the whole call.
      std::shared_ptr<providers::TranscriptionProvider> provider;
      for (const auto& p : pipeline.providers())
        if (p->info().provider == request.options.selection.provider) {
          provider = p;
          break;
        }
      if (!provider) return std::unexpected(invalid("Selected speech provider is unavailable."));
      // The permit is a local of this branch and so is held until the transcription is over.
      // Without one the item fails at once instead of waiting.
      auto permit = pipeline.work().try_admit_transcription();
      if (!permit) return std::unexpected(limits::busy("Recognition busy; audio retained. Start a new batch when ready."));
      auto transcript = TRY(transcribe_bounded(pipeline, *provider, audio, request.options, stop));
      // Both texts are copied before the transcript is moved from. A transcription has no cleaned
      // text, so they are equal.
      version.raw_text = transcript.raw_text;
      version.text = transcript.raw_text;
      version.transcript = std::move(transcript);
    }
  } else {
    auto resolved = TRY(source_text(pipeline, item.source));
    if (digest(resolved.raw_text) != item.input_hash)
      return std::unexpected(invalid("Source raw text changed; make a new plan."));
    // The text hash alone would miss a change in the source transcript's languages or model
    // selection, so the whole fingerprint is computed again from the current source.
    auto expected = TRY(fingerprint(item.input_hash, request, cleanup_identity(batch.execution_identity, resolved.transcript)));
    if (expected != item.fingerprint)
      return std::unexpected(invalid("Source language or model metadata changed; make a new plan."));
    if (reusable) earlier = TRY(cached(item.fingerprint));
    if (earlier) {
      reuse(*earlier, true, resolved.raw_text);
      // Replaces the transcript that reuse copied, so raw text and transcript both describe the
      // current source.
      version.transcript = resolved.transcript;
    } else {
      // Planning refuses a cleanup without a profile. The text-mode run validates the profile and
      // only then refuses a Command one, so an invalid profile is told what is wrong with it.
      if (!request.profile)
        return std::unexpected(invalid(
            "Historical cleanup supports Regular or Super modes; choose an explicit cleanup mode."));
      if (!links_.cleanup)
        return std::unexpected(transcription::failure(
            ErrorCode::not_implemented, "Historical cleanup is not available in this build.", Retry::no));
      version.text = TRY(links_.cleanup(*request.profile, resolved.raw_text, request.options.vocabulary, stop));
      version.raw_text = resolved.raw_text;
      version.transcript = resolved.transcript;
    }
  }
  // Also covers a stop that came too late to interrupt the work: the finished result is dropped.
  if (stop.stop_requested()) return std::unexpected(abandoned());
  // The second comparison catches settings that changed while the model ran, when it is unclear
  // which of them shaped the result.
  if (identity() != batch.execution_identity)
    return std::unexpected(invalid("Model settings changed during processing; result cannot be reused."));
  // Set last, so it is the time of completion, for a reused result too.
  version.created_at_ms = disk::now(pipeline.clock());
  return version;
}

}  // namespace jobs::batches

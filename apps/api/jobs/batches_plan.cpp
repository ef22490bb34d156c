/*
 * Turns a plan request into a stored batch that is ready to start. A request of the wrong shape is
 * refused as a whole; after that one item is built per source: saved text is looked up, the input
 * is digested, and the fingerprint is sought among stored versions. A source that cannot be
 * resolved becomes an unavailable item instead of failing the plan. lock_ is held from the first
 * check to the save; get, list, cached and save run under it and take no lock of their own.
 */
#include <set>

#include "apps/api/jobs/batches_fingerprint.h"
#include "apps/api/jobs/batches_service.h"
#include "apps/api/jobs/disk.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/limits/errors.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/status.h"
#include "base/result.h"

namespace jobs::batches {

using transcription::ErrorCode;
using transcription::Retry;

namespace {

std::string model_label(const transcription::ModelSelection& s) {
  return std::string(base::json::enum_text(s.provider)) + " / " + s.model;
}

// An absent selection costs nothing; a provider other than local counts as paid.
bool paid(const std::optional<transcription::ModelSelection>& s) {
  return s && s->provider != transcription::ProviderId::local;
}

}  // namespace

// Exactly one of the two ids must be set. A version is found by scanning the stored batches, a job
// by asking the pipeline's job store.
Result<BatchService::Resolved> BatchService::source_text(runtime::Pipeline& pipeline, const Source& source) {
  if (source.job_id && source.version_id) return std::unexpected(invalid("Choose one saved raw version."));
  if (!source.job_id && !source.version_id) return std::unexpected(invalid("Select a saved raw transcript."));
  if (source.version_id) {
    for (const auto& batch : TRY(list()))
      for (const auto& item : batch.items) {
        if (item.state != ItemState::succeeded || !item.version) continue;
        const auto& v = *item.version;
        // The recording must match too, so a version id paired with another recording ends as
        // unavailable.
        if (v.id != *source.version_id || v.source.recording_id != source.recording_id) continue;
        if (!v.transcript) return std::unexpected(invalid("Raw version metadata unavailable."));
        return Resolved{*v.transcript, v.transcript->raw_text, v.text};
      }
    return std::unexpected(invalid("Selected historical raw version is unavailable."));
  }
  auto job = TRY(pipeline.jobs()->get(*source.job_id));
  if (job.request.recording_id != source.recording_id)
    return std::unexpected(invalid("Source transcript belongs to another recording."));
  const auto* done = std::get_if<transcription::job_status::Succeeded>(&job.status);
  if (!done) return std::unexpected(invalid("Select a successful saved raw transcript."));
  const auto& result = done->result;
  // Without a successful cleanup the previous text is the raw text itself.
  std::string previous = result.transcript.raw_text;
  if (const auto* cleaned = std::get_if<transcription::cleanup_result::Succeeded>(&result.cleanup))
    previous = cleaned->cleaned_text;
  return Resolved{result.transcript, result.transcript.raw_text, std::move(previous)};
}

Result<Batch> BatchService::plan(runtime::Pipeline& pipeline, const PlanRequest& request) {
  std::lock_guard guard(lock_);
  if (request.sources.empty() || request.sources.size() > kMaxSources)
    return std::unexpected(invalid("Select 1\u201332 saved items."));
  // Keyed by recording, so two different jobs of one recording are refused as well.
  std::set<base::Uuid> recordings;
  for (const auto& source : request.sources)
    if (!recordings.insert(source.recording_id).second)
      return std::unexpected(invalid("Select each recording only once."));
  // Measures the request as written back to JSON, not the body received; 131,072 bytes still pass.
  if (base::json::to_text(request).size() > kMaxRequestBytes)
    return std::unexpected(invalid("Batch settings exceed 128 KiB."));
  // The final branch of this method dereferences the profile for a cleanup and relies on this
  // check.
  if (request.operation == Operation::cleanup &&
      (!request.profile || request.profile->kind == cleanup::modes::ModeKind::command))
    return std::unexpected(invalid("Choose a Regular or Super cleanup mode."));

  // Repeating a plan returns the stored batch, whatever state it has reached. This comes before
  // the count limit, so a repeat is answered even when the history is full.
  if (TRY(private_files::or_storage(base::fs::is_present(path(request.id))))) {
    auto stored = TRY(get(request.id));
    if (base::json::to_value(stored.request) == base::json::to_value(request)) return stored;
    return std::unexpected(invalid("Batch ID already belongs to different settings."));
  }
  if (TRY(list()).size() >= kMaxBatches)
    return std::unexpected(limits::busy("Batch history is full; export results and delete completed batches first."));

  Batch batch;
  batch.id = request.id;
  batch.state = BatchState::planned;
  batch.request = request;
  batch.execution_identity = identity();
  const bool reusable = cacheable(request);
  for (const auto& source : request.sources) {
    Item item;
    item.source = source;
    // The lambda confines TRY to one item: an error returns from here, not from plan.
    auto filled = [&]() -> Result<void> {
      // A fresh copy per item keeps one transcript's model and languages out of the next item's
      // identity.
      base::json::Value item_identity = batch.execution_identity;
      if (source.job_id || source.version_id) {
        auto resolved = TRY(source_text(pipeline, source));
        item.input_raw = resolved.raw_text;
        item.previous_text = resolved.previous_text;
        if (request.operation == Operation::cleanup)
          item_identity = cleanup_identity(batch.execution_identity, resolved.transcript);
      }
      if (request.operation == Operation::cleanup) {
        if (!item.input_raw)
          return std::unexpected(invalid("No saved successful raw transcript; transcribe saved audio first."));
        item.input_hash = digest(*item.input_raw);
      } else {
        auto audio = TRY(pipeline.recordings()->audio(source.recording_id));
        item.input_hash = TRY(hash_audio(audio.path));
      }
      item.fingerprint = TRY(fingerprint(item.input_hash, request, item_identity));
      // Only the existence of a match is recorded, as it stood at planning time.
      if (reusable) item.reuse_available = TRY(cached(item.fingerprint)).has_value();
      return {};
    }();
    // The runner picks queued items only, so an unavailable one is never executed.
    if (!filled) {
      item.state = ItemState::unavailable;
      item.unavailable = filled.error().message;
    }
    batch.items.push_back(std::move(item));
  }

  if (request.operation == Operation::transcribe) {
    batch.provider_model = model_label(request.options.selection);
    batch.paid_work = request.options.selection.provider != transcription::ProviderId::local;
  } else {
    const auto& profile = *request.profile;
    batch.provider_model =
        profile.text_model ? model_label(*profile.text_model) : "Dictionary and snippets on your server";
    // A local text model with a cloud fallback still counts as paid; a regular profile does not,
    // whatever models it names.
    batch.paid_work = profile.kind != cleanup::modes::ModeKind::regular &&
                      (paid(profile.text_model) || paid(profile.fallback_model));
  }
  // With five items, one unavailable and two reusable, the count is 2.
  if (batch.paid_work)
    for (const auto& item : batch.items)
      if (item.state == ItemState::queued && !item.reuse_available) ++batch.likely_paid_items;

  batch.created_at_ms = disk::now(*clock_);
  TRY(save(batch));
  return batch;
}

}  // namespace jobs::batches

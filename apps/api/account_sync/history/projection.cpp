// The projection of finished jobs into the device catalogue. Records are immutable once written: an
// original is found again by its job, a derived record by its kind, original and text, so a job
// projected twice writes nothing new.
#include <set>

#include "apps/api/account_sync/history/history.h"
#include "apps/api/vocabulary/processing.h"

namespace account_sync::history {

namespace {

// Null when either level is missing, so callers test one pointer.
const json::Value* data_of(const json::Value& record) {
  const json::Value* content = json::find(record, "content");
  return content ? json::find(*content, "data") : nullptr;
}

// Takes a null object so that the result of `data_of` can be passed unchecked. A missing member
// and one that is not a string both read as empty.
std::string string_or_empty(const json::Value* object, std::string_view name) {
  const json::Value* member = object ? json::find(*object, name) : nullptr;
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

// A row with a string attempt id is indexed as an original, any other as a derived record. The
// keys must be built exactly as `project_job` builds them, or a job projected again would miss its
// records and write them twice.
void rebuild_indexes(Catalog& catalog) {
  catalog.attempt_index.clear();
  catalog.derivation_index.clear();
  for (const auto& [id, value] : catalog.records.items()) {
    const json::Value* data = data_of(value);
    const json::Value* attempt = data ? json::find(*data, "attempt_id") : nullptr;
    if (attempt && attempt->is_string()) {
      catalog.attempt_index.insert_or_assign(attempt->get<std::string>(), id);
    } else {
      catalog.derivation_index.insert_or_assign(
          std::tuple{string_or_empty(data, "kind"), string_or_empty(data, "original_record_id"),
                     string_or_empty(data, "text")},
          id);
    }
  }
  catalog.indexed = true;
}

// The record as the catalogue holds it: this device's, revision 1, live.
json::Value record_of(const base::Uuid& id, const base::Uuid& device, history_wire::Transcript transcript) {
  return wire::Record{id, device, wire::Category::transcripts, 1, wire::Data{std::move(transcript)}}.encode();
}

// The transcript content, validated as the wire does; nothing when it is refused.
std::optional<history_wire::Transcript> validated(const json::Value& content) {
  auto transcript = history_wire::Transcript::decode(content);
  if (!transcript) return std::nullopt;
  return std::move(*transcript);
}

// Writes up to three records for a succeeded job: the original, then the corrected and the cleaned
// text. Each is looked up in the indexes first and inserted only when it is not there.
void project_job(Catalog& catalog, const JobInput& input) {
  const auto* succeeded = std::get_if<transcription::job_status::Succeeded>(&input.job.status);
  if (!succeeded) return;
  const auto& transcript = succeeded->result.transcript;
  const std::string attempt = input.job.id.to_string();

  base::Uuid original;
  bool original_is_new = false;
  if (auto found = catalog.attempt_index.find(attempt); found != catalog.attempt_index.end()) {
    original = found->second;
  } else {
    original = base::Uuid::v4();
    original_is_new = true;
  }
  // Built and checked even when the original is already held: a refused original marks the job as
  // skipped and ends here, before a derived record could point at it.
  json::Value content = {{"kind", "original"},
                         {"attempt_id", attempt},
                         {"recorded_at_ms", input.recorded_at_ms},
                         {"input_language", base::json::to_value(transcript.input_language)},
                         {"output_language", base::json::to_value(transcript.output_language)},
                         {"selection", base::json::to_value(transcript.selection)},
                         {"text", transcript.raw_text}};
  auto checked = validated(content);
  if (!checked) {
    catalog.skipped.insert(input.job.id);
    return;
  }
  if (original_is_new) {
    // The index moves with the records, so the same job met again, in this batch or a later one,
    // finds this id without a rebuild.
    catalog.attempt_index.insert_or_assign(attempt, original);
    catalog.records.insert(original, record_of(original, catalog.device, std::move(*checked)));
  }

  std::optional<std::string> corrected;
  if (auto processed = vocabulary::processing::process(transcript.raw_text, input.job.request.options.vocabulary))
    corrected = processed->text();
  std::optional<std::string> cleaned;
  if (const auto* done = std::get_if<transcription::cleanup_result::Succeeded>(&succeeded->result.cleanup))
    cleaned = done->cleaned_text;

  // Each accepted text becomes the parent of the next. Raw "hello wrold", corrected "hello world"
  // and cleaned "Hello world." chain as original, corrected, cleaned; if the correction changes
  // nothing, the cleaned text hangs directly on the original.
  base::Uuid parent = original;
  const std::string original_text = original.to_string();
  for (const auto& [kind, text] : {std::pair<std::string, const std::optional<std::string>&>{"corrected", corrected},
                                   std::pair<std::string, const std::optional<std::string>&>{"cleaned", cleaned}}) {
    if (!text) continue;
    // Only a correction is dropped for equalling the raw text; a cleaned text that equals it still
    // gets its record.
    if (kind == "corrected" && *text == transcript.raw_text) continue;
    // The kind is part of the key, so equal corrected and cleaned texts remain two records. The
    // parent is not: a record found again keeps the parent it was first written with.
    const auto key = std::tuple{kind, original_text, *text};
    base::Uuid derived;
    bool derived_is_new = false;
    if (auto found = catalog.derivation_index.find(key); found != catalog.derivation_index.end()) {
      derived = found->second;
    } else {
      derived = base::Uuid::v4();
      derived_is_new = true;
    }
    json::Value derived_content = {{"kind", kind},
                                   {"original_record_id", original_text},
                                   {"parent_record_id", parent.to_string()},
                                   {"created_at_ms", input.job.updated_at_ms},
                                   {"text", *text}};
    auto derived_checked = validated(derived_content);
    if (!derived_checked) {
      // The job counts as skipped although its original stays. `parent` is left as it was, so a
      // later text never points at a record that was not written.
      catalog.skipped.insert(input.job.id);
      continue;
    }
    if (derived_is_new) {
      catalog.derivation_index.insert_or_assign(key, derived);
      catalog.records.insert(derived, record_of(derived, catalog.device, std::move(*derived_checked)));
    }
    // Also runs for a record found again, so a new cleaned text joins the chain of a corrected one
    // from an earlier projection.
    parent = derived;
  }
}

// Drops what no listed job stands behind any more: records that are not live transcripts, or
// whose original is not the original of a listed job; and skipped ids of jobs no longer listed.
void prune(Catalog& catalog, const std::vector<JobInput>& jobs) {
  std::set<base::Uuid> listed;
  for (const auto& input : jobs) listed.insert(input.job.id);
  // Collected in a pass of its own because a derived record may come before its original in the
  // catalogue; deciding in a single pass would drop it.
  std::set<base::Uuid> originals;
  for (const auto& [id, value] : catalog.records.items()) {
    const json::Value* data = data_of(value);
    const json::Value* attempt = data ? json::find(*data, "attempt_id") : nullptr;
    if (!attempt || !attempt->is_string()) continue;
    if (auto job = base::Uuid::parse(attempt->get<std::string>()); job && listed.contains(*job)) originals.insert(id);
  }
  // A row that no longer decodes goes too.
  catalog.records.retain([&](const base::Uuid& id, const json::Value& value) {
    auto record = wire::Record::decode(value);
    if (!record || record->deleted()) return false;
    const auto* transcript = std::get_if<history_wire::Transcript>(&record->content->value);
    if (!transcript) return false;
    const auto* derived = transcript->derived();
    return originals.contains(derived ? derived->original_record_id : id);
  });
  catalog.skipped.retain([&](const base::Uuid& id) { return listed.contains(id); });
}

}  // namespace

// The mutex is held from the epoch check to the save, so the projection is one step for others
// that take it.
sync::RemoteResult<void> History::project(std::uint64_t epoch, const std::vector<JobInput>& jobs, bool full) {
  std::lock_guard hold(mutex_);
  // A deletion that ran while this projection waited has changed what the jobs stand for.
  if (epoch != source_epoch()) return std::unexpected(sync::RemoteError::superseded);
  auto lease = catalog();
  if (!lease) return std::unexpected(lease.error());
  Catalog& catalog = lease->edit();
  if (!catalog.indexed) rebuild_indexes(catalog);
  for (const auto& input : jobs) project_job(catalog, input);
  // Only a full call lists all the jobs. Pruning against an incremental list would drop the
  // records of the jobs it leaves out.
  if (full) {
    prune(catalog, jobs);
    // `prune` removes records but not their index entries. Were the indexes kept, a job listed
    // again would be found under a removed id and its original not written back, so the next
    // projection rebuilds them.
    catalog.indexed = false;
  } else {
    catalog.indexed = true;
  }
  return lease->save();
}

}  // namespace account_sync::history

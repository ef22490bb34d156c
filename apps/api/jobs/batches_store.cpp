/*
 * Keeps each batch as one JSON file and handles the service's opening, shutdown and clearing.
 * Reads go through read_batch, which separates a failed read, where the file stays, from damaged
 * content, where the caller moves the file aside. save checks the size of the document and of the
 * whole folder before writing. Nothing here but begin_deletion takes lock_; callers that change
 * batches are expected to hold it. Opening repairs what an ended process left marked as running.
 */
#include <algorithm>
#include <set>

#include "apps/api/cleanup/modes/historical.h"
#include "apps/api/jobs/batches_service.h"
#include "apps/api/limits/errors.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/log/log.h"
#include "base/result.h"

BASE_JSON_INSTANTIATE_CODEC(jobs::batches::Batch);
BASE_JSON_INSTANTIATE_CODEC(jobs::batches::PlanRequest);

namespace jobs::batches {

using transcription::ErrorCode;
using transcription::Retry;

namespace {

// The comparison is exact: a.json.unreadable has the extension .unreadable and a.JSON has .JSON,
// so neither is taken for a batch.
bool is_batch_file(const std::string& name) { return std::filesystem::path(name).extension() == ".json"; }

}  // namespace

transcription::ApiError invalid(std::string message) {
  return transcription::failure(ErrorCode::invalid_request, std::move(message), Retry::no);
}

// Part of the plan and of the fingerprints. A changed prompt version therefore stops older plans
// from starting and keeps older results from matching.
base::json::Value default_identity() {
  base::json::Value out = base::json::Value::object();
  out["custom_models"] = base::json::Value::array();
  out["prompt_version"] = cleanup::modes::historical::kPromptVersion;
  return out;
}

base::json::Value BatchService::identity() const { return links_.identity ? links_.identity() : default_identity(); }

Result<std::unique_ptr<BatchService>> BatchService::open(const std::filesystem::path& jobs_dir,
                                                         std::shared_ptr<limits::storage::StorageBudget> budget,
                                                         std::shared_ptr<base::Clock> clock, Links links) {
  // The constructor is private, out of reach of std::make_unique.
  auto service = std::unique_ptr<BatchService>(new BatchService());
  // With jobs_dir /data/jobs this gives /data/batches. A trailing separator would make it
  // /data/jobs/batches, so the path must come without one.
  service->dir_ = jobs_dir.parent_path() / "batches";
  service->budget_ = std::move(budget);
  service->clock_ = std::move(clock);
  service->links_ = std::move(links);
  TRY(private_files::private_dir(service->dir_));
  // No runner exists yet and no caller has the service, so repair needs no lock.
  TRY(service->repair());
  return service;
}

BatchService::~BatchService() { stop_runner(); }

// Must not be called with lock_ held, since the runner may need it to reach its end. Without a
// started runner it does nothing.
void BatchService::stop_runner() {
  if (runner_.joinable()) {
    runner_.request_stop();
    runner_.join();
  }
}

std::filesystem::path BatchService::path(const base::Uuid& id) const { return dir_ / (id.to_string() + ".json"); }

bool BatchService::set_aside(const std::filesystem::path& file) {
  auto aside = file;
  // Appends to the full name instead of replacing the extension: x.json becomes x.json.unreadable,
  // the ending clear_all looks for.
  aside += ".unreadable";
  auto moved = base::fs::rename_file(file, aside);
  if (!moved) {
    base::log::error("historical batch file " + file.string() + " cannot be read nor set aside: " +
                     moved.error().describe());
    return false;
  }
  base::log::warning("historical batch file " + file.string() + " cannot be read; set aside as " + aside.string());
  return true;
}

Result<std::vector<std::string>> BatchService::batch_files() {
  auto entries = private_files::or_storage(base::fs::list_dir(dir_));
  if (!entries) return std::unexpected(std::move(entries).error());
  std::vector<std::string> names;
  for (const auto& entry : *entries)
    if (is_batch_file(entry.name)) names.push_back(entry.name);
  return names;
}

namespace {

// One batch file: the storage error when its bytes cannot be read (a read can fail for a moment,
// so the file stays where it is), none when they are not a batch (damaged for good).
Result<std::optional<Batch>> read_batch(const std::filesystem::path& file) {
  auto bytes = base::fs::read_file(file);
  if (!bytes) return std::unexpected(private_files::storage(bytes.error()));
  auto batch = base::json::read<Batch>(*bytes);
  if (!batch) {
    private_files::log_unparsable(file, batch.error());
    return std::optional<Batch>();
  }
  return std::optional<Batch>(std::move(*batch));
}

}  // namespace

Result<Batch> BatchService::get(const base::Uuid& id) {
  const auto file = path(id);
  auto present = TRY(private_files::or_storage(base::fs::is_present(file)));
  if (!present) return std::unexpected(invalid("Batch not found."));
  auto batch = TRY(read_batch(file));
  if (!batch) {
    // The damaged file stops answering for its id; this call reports the storage error once.
    (void)set_aside(file);
    return std::unexpected(private_files::storage());
  }
  return std::move(*batch);
}

// One failed read fails the whole listing, whereas a damaged file is skipped once it has been
// moved aside.
Result<std::vector<Batch>> BatchService::list() {
  std::vector<Batch> batches;
  for (const auto& name : TRY(batch_files())) {
    auto batch = TRY(read_batch(dir_ / name));
    if (!batch) {
      if (!set_aside(dir_ / name)) return std::unexpected(private_files::storage());
      continue;
    }
    batches.push_back(std::move(*batch));
  }
  // Batches with equal times keep the order in which the folder listed them.
  std::stable_sort(batches.begin(), batches.end(),
                   [](const Batch& a, const Batch& b) { return a.created_at_ms > b.created_at_ms; });
  return batches;
}

Result<void> BatchService::save(const Batch& batch) {
  const std::string text = base::json::to_text(batch);
  if (text.size() > kDocumentLimit)
    return std::unexpected(transcription::failure(
        ErrorCode::invalid_request, "Batch results exceed the retained document budget; originals remain saved.",
        Retry::no));
  const auto own = path(batch.id);
  // Computes the folder size as it would be after the write: the new text counts and the batch's
  // old file is left out. With 30 MiB in other batches, a new text of 2 MiB just fits, however
  // large its old file was.
  std::uint64_t total = text.size();
  for (const auto& name : TRY(batch_files())) {
    if (dir_ / name == own) continue;
    auto st = TRY(private_files::or_storage(base::fs::link_status(dir_ / name)));
    // Stops at the maximum instead of wrapping round to a small total that would pass the limit.
    total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;
  }
  if (total > kFolderLimit)
    return std::unexpected(limits::busy(
        "Historical batch storage is full (32 MiB); export and delete completed batch versions. Originals remain saved."));
  // Held in a named variable so that it lives until write_bytes has returned.
  auto reservation = budget_->reserve(own, dir_.parent_path(), text.size());
  if (!reservation) return std::unexpected(std::move(reservation).error());
  return private_files::write_bytes(own, text);
}

// The first match is the newest because list puts the newest batch first.
Result<std::optional<Version>> BatchService::cached(const std::string& fingerprint) {
  for (const auto& batch : TRY(list()))
    for (const auto& item : batch.items)
      if (item.state == ItemState::succeeded && item.version && item.version->fingerprint == fingerprint)
        return item.version;
  return std::optional<Version>{};
}

// The returned lock keeps lock_ held. Until it is released plan, start, cancel and remove wait,
// and calling one of them from the same thread would deadlock. clear_all and clear_selected take
// no lock and can run under it.
Result<std::unique_lock<std::mutex>> BatchService::begin_deletion() {
  std::unique_lock guard(lock_);
  {
    std::lock_guard active(active_mutex_);
    if (active_)
      return std::unexpected(limits::busy("Cancel or finish historical processing before deleting its sources."));
  }
  return guard;
}

Result<void> BatchService::clear_all() {
  // Listing first sets damaged files aside; they go with the rest.
  for (const auto& batch : TRY(list()))
    TRY(private_files::or_storage(base::fs::remove_file(path(batch.id))));
  auto entries = TRY(private_files::or_storage(base::fs::list_dir(dir_)));
  for (const auto& entry : entries)
    if (std::string_view(entry.name).ends_with(".json.unreadable"))
      TRY(private_files::or_storage(base::fs::remove_file(dir_ / entry.name)));
  return {};
}

// A failure part way leaves the earlier batches already changed; the call can be repeated for the
// rest.
Result<void> BatchService::clear_selected(const std::vector<base::Uuid>& recording_ids) {
  const std::set<base::Uuid> doomed(recording_ids.begin(), recording_ids.end());
  auto listed = [&](const Source& s) { return doomed.contains(s.recording_id); };
  for (auto& batch : TRY(list())) {
    // Items and request sources are filtered by the same test so that they keep matching. A batch
    // of three with one listed recording keeps two of each; one left empty is deleted.
    std::erase_if(batch.items, [&](const Item& item) { return listed(item.source); });
    std::erase_if(batch.request.sources, listed);
    if (batch.items.empty())
      TRY(private_files::or_storage(base::fs::remove_file(path(batch.id))));
    else
      TRY(save(batch));
  }
  return {};
}

Result<void> BatchService::repair() {
  for (auto& batch : TRY(list())) {
    // As no runner is alive during open, running on disk means that the process ended in the
    // middle of the batch.
    if (batch.state != BatchState::running) continue;
    batch.state = BatchState::paused;
    for (auto& item : batch.items) {
      // Queued items stay queued and run when the batch is resumed; finished ones keep their
      // results.
      if (item.state != ItemState::running) continue;
      item.state = ItemState::interrupted;
      item.error = kInterrupted;
    }
    TRY(save(batch));
  }
  return {};
}

}  // namespace jobs::batches

/*
 * Carries out the two deletions, of the whole history or of a previewed selection, and the command
 * that ends the reload they call for. Each deletion takes the storage permit, refuses while
 * something is being recorded, then clears the API's data, the native recordings and the local
 * copies in that order. Nothing is rolled back: a failure returns a sentence and leaves the
 * earlier steps done. Success sets history_reloading, which makes idle() refuse until
 * history_resume clears it.
 */
#include <set>
#include <vector>

#include "apps/api/jobs/runtime.h"
#include "apps/desktop/ipc/records.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/storage_controls/internal.h"
#include "apps/desktop/storage_controls/storage_controls.h"
#include "base/result.h"

namespace shell::storage_controls {
namespace {

using security::Caller;
using Json = base::json::Value;
using Sentence = std::unexpected<std::string>;

Answer history_resume(Shell& shell, const Caller& caller) {
  TRY(security::window_only(caller, "main"));
  // Taken and given straight back: only to learn that no deletion runs now.
  if (!shell.storage.try_enter()) return Sentence(std::string(kDeletionRunning));
  // Pairs with the acquire load in idle().
  shell.history_reloading.store(false, std::memory_order_release);
  return nullptr;
}

Answer history_delete(const Services& s, const Caller& caller, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  auto& app = *s.app;
  auto& shell = *app.state;
  // Held until the function returns, so other storage work that needs the permit is turned away
  // throughout.
  auto permit = shell.storage.try_enter();
  if (!permit) return Sentence(std::string(kMaintenanceTryAgain));

  const bool recording = TRY(shell.capture.status()).active;
  // These are the checks of idle() without the history_reloading flag, so a full deletion can be
  // repeated before the reload has ended. An empty answer means the strand has stopped and counts
  // as busy.
  auto dictating = shell.dictation.ask([](DictationState& d) { return d.pending_start.has_value(); });
  auto page_busy = shell.dictation.ask([](DictationState& d) { return busy(d.last_snapshot); });
  if (recording || !dictating || *dictating || !page_busy || *page_busy)
    return Sentence(std::string(kStopBeforeHistory));

  auto listed = blocking(app, "native recording listing", stop, [&](std::stop_token) { return shell.capture.list(); });
  // Two layers of failure: no outer value means the walk threw or was stopped, while the inner
  // error is the listing's own sentence, passed on by TRY.
  if (!listed) return Sentence(std::string(kRecordingsUnavailable));
  const auto natives = TRY(std::move(*listed));

  auto pipeline = app.service->pipeline();
  if (!pipeline) return Sentence(std::string(kHistoryUnavailable));
  auto kept = (*pipeline)->recordings()->list();
  if (!kept) return Sentence(std::string(kRecordingsUnavailable));
  // Must be collected before delete_history(), which empties the list it comes from. With one
  // recording in both stores and one only native, the pipeline counts 1 and the walk below adds 1,
  // giving 2. After a deletion cut short between the stores this set is empty, so both native
  // copies count and the total is again 2.
  std::set<base::Uuid> in_api;
  for (const auto& r : *kept) in_api.insert(r.metadata.id);

  auto deleted = (*pipeline)->delete_history();
  if (!deleted) return Sentence(deleted.error().message);
  auto [recordings, jobs] = *deleted;

  // In list order; the first failure stops the walk and what went stays gone. A recording the
  // API also held was counted by the pipeline already.
  auto removed = blocking(app, "native recording removal", stop,
                          [&](std::stop_token) -> std::expected<std::uint64_t, std::string> {
                            std::uint64_t only_native = 0;
                            for (const auto& native : natives) {
                              if (!shell.capture.remove(native.id)) return Sentence(std::string(kAudioNotRemoved));
                              if (!in_api.contains(native.id)) ++only_native;
                            }
                            return only_native;
                          });
  if (!removed) return Sentence(std::string(kAudioCleanupFailed));
  recordings += TRY(std::move(*removed));

  if (auto history = s.history()) {
    if (!history->clear_local_history()) return Sentence(std::string(kCopiesNotCleared));
  }
  // No id means forgetting everything, unlike the clearing of a selection, which forgets id by id.
  TRY(s.context->forget(std::nullopt));
  shell.delivery.set(delivery::Delivery{});
  shell.history_reloading.store(true, std::memory_order_release);
  return Json{{"deleted_jobs", jobs}, {"deleted_recordings", recordings}};
}

Answer storage_clear(const Services& s, const Caller& caller, const Json& json, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  auto& app = *s.app;
  auto& shell = *app.state;
  auto permit = shell.storage.try_enter();
  if (!permit) return Sentence(std::string(kMaintenance));
  TRY(idle(shell));
  const auto args = TRY(records::read<records::StorageClear>(json));
  // A copy: the stored preview stays, so a failed clearing can be confirmed again.
  auto preview = shell.storage_preview.get();
  // Only the latest preview can be confirmed, so what is deleted is exactly what was counted for
  // the user; a newer preview makes an older id invalid.
  if (!preview || preview->id != args.preview_id) return Sentence(std::string(kReviewAgain));

  auto pipeline = app.service->pipeline();
  if (!pipeline) return Sentence(pipeline.error().message);
  // The history flag decides whether transcripts go along with the audio.
  const auto what = preview->history ? jobs::runtime::Clear::history : jobs::runtime::Clear::audio;
  if (auto cleared = (*pipeline)->clear_selected_storage(preview->recording_ids, what); !cleared)
    return Sentence(cleared.error().message);

  auto removed = blocking(app, "native recording clearing", stop,
                          [&](std::stop_token) -> std::expected<void, std::string> {
                            // The selection mixes native and API recordings, so an id without a
                            // native record is skipped, not treated as a failure. The first real
                            // error ends the walk.
                            for (const auto& id : preview->recording_ids)
                              if (TRY(shell.capture.get(id))) TRY(shell.capture.remove(id));
                            return {};
                          });
  if (!removed) return Sentence(std::string(kClearAudioFailed));
  TRY(std::move(*removed));

  if (preview->history) {
    // clear_local_before needs a cut-off. storage_preview already refuses a history selection
    // without one, so this guards the dereference below.
    if (!preview->before_ms) return Sentence(std::string(kNoDeletionDate));
    if (auto history = s.history()) {
      if (!history->clear_local_before(*preview->before_ms)) return Sentence(std::string(kClearCopiesFailed));
    }
    for (const auto& id : preview->recording_ids) TRY(s.context->forget(id.to_string()));
  }
  shell.history_reloading.store(true, std::memory_order_release);
  Json ids = Json::array();
  for (const auto& id : preview->recording_ids) ids.push_back(id.to_string());
  return Json{{"history", preview->history}, {"recording_ids", std::move(ids)}};
}

}  // namespace

// Each handler keeps its own shared pointer, so the services live as long as any command can still
// be called. history_resume takes no stop token because it does no blocking walk.
Operations deletion_operations(const std::shared_ptr<const Services>& s) {
  Operations ops;
  ops["history_resume"] = [s](const Caller& c, const Json&) { return history_resume(*s->app->state, c); };
  ops["history_delete"] = [s](const Caller& c, const Json&, std::stop_token stop) {
    return history_delete(*s, c, std::move(stop));
  };
  ops["storage_clear"] = [s](const Caller& c, const Json& a, std::stop_token stop) {
    return storage_clear(*s, c, a, std::move(stop));
  };
  return ops;
}

}  // namespace shell::storage_controls

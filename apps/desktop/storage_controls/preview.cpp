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

// In the order the page is promised its members.
AnswerValue to_json(const Preview& p) {
  return AnswerValue{{"id", p.id.to_string()},
                     {"recordings", p.recordings},
                     {"jobs", p.jobs},
                     {"history", p.history},
                     {"before_ms", p.before_ms ? AnswerValue(*p.before_ms) : AnswerValue(nullptr)}};
}

Answer storage_preview(const Services& s, const Caller& caller, const Json& json, std::stop_token stop) {
  TRY(security::window_only(caller, "main"));
  auto& app = *s.app;
  auto& shell = *app.state;
  const auto args = TRY(records::read<records::StoragePreview>(json));
  // Today is still allowed to the millisecond: a cut-off now selects everything recorded so far.
  if (args.before_ms && (*args.before_ms == 0 || *args.before_ms > app.clock->unix_ms()))
    return Sentence(std::string(kChooseEarlierDate));
  if (args.history && !args.before_ms) return Sentence(std::string(kUseDeleteAll));
  // Held for the whole review, so no deletion or recording changes what it selects.
  auto permit = shell.storage.try_enter();
  if (!permit) return Sentence(std::string(kMaintenance));
  TRY(idle(shell));
  auto pipeline = app.service->pipeline();
  if (!pipeline) return Sentence(pipeline.error().message);

  const auto selected = [&](std::uint64_t created_at_ms) { return !args.before_ms || created_at_ms < *args.before_ms; };
  std::set<base::Uuid> ids;
  auto listed = blocking(app, "native recording listing", stop, [&](std::stop_token) { return shell.capture.list(); });
  if (!listed) return Sentence(std::string(kRecordingsUnavailable));
  for (const auto& native : TRY(std::move(*listed)))
    if (selected(native.created_at_ms)) ids.insert(native.id);

  const auto& recordings = (*pipeline)->recordings();
  auto kept = recordings->list();
  if (!kept) return Sentence(kept.error().message);
  for (const auto& r : *kept)
    if (selected(r.metadata.created_at_ms)) ids.insert(r.metadata.id);

  auto jobs = (*pipeline)->jobs()->all();
  if (!jobs) return Sentence(jobs.error().message);
  // With the transcripts, a recording whose audio is gone still has a history to remove; one that
  // cannot be read (or no longer exists) adds nothing.
  if (args.history) {
    for (const auto& job : *jobs) {
      auto recording = recordings->get(job.request.recording_id);
      if (recording && selected(recording->metadata.created_at_ms)) ids.insert(recording->metadata.id);
    }
  }
  std::uint64_t job_count = 0;
  for (const auto& job : *jobs)
    if (ids.contains(job.request.recording_id)) ++job_count;

  Preview preview{base::Uuid::v4(), ids.size(), job_count, args.history, args.before_ms, {ids.begin(), ids.end()}};
  auto answer = to_json(preview);
  shell.storage_preview.set(std::move(preview));
  return answer;
}

}  // namespace

Operations preview_operations(const std::shared_ptr<const Services>& s) {
  Operations ops;
  ops["storage_preview"] = [s](const Caller& c, const Json& a, std::stop_token stop) {
    return storage_preview(*s, c, a, std::move(stop));
  };
  return ops;
}

}  // namespace shell::storage_controls

#include "apps/desktop/app/reconcile.h"

#include <set>

#include "apps/api/cleanup/modes/service.h"
#include "apps/api/private_files/private_files.h"
#include "base/result.h"

namespace shell {

std::expected<void, transcription::ApiError> reconcile(api::Service& service, const capture::Capture& recorder,
                                                       const storage::Store& store) {
  auto pipeline = TRY(service.pipeline());
  // Listing through the recorder lets its worker repair every recording left "capturing".
  if (auto listed = recorder.list(); !listed) return std::unexpected(private_files::storage());
  std::set<base::Uuid> keep;
  auto native = store.ids();
  if (!native) return std::unexpected(private_files::storage());
  keep.insert(native->begin(), native->end());
  for (const auto& recording : TRY(pipeline->recordings()->list())) keep.insert(recording.metadata.id);
  for (const auto& job : TRY(pipeline->jobs()->all())) keep.insert(job.request.recording_id);
  return TRY(service.mode_runs())->reconcile_captures(keep);
}

}  // namespace shell

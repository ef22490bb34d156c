// What job cleanup needs of the pipeline's job store: read a job, store its status again, and list
// every job once at opening (to repair cleanups an earlier process left pending). The API service
// adapts its job store to this; the cleanup module does not depend on the pipeline. Blocks on disk
// I/O; any thread.
#pragma once

#include <vector>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/job.h"
#include "base/uuid.h"

namespace cleanup {

class JobAccess {
 public:
  virtual ~JobAccess() = default;
  // The stored job; "recording_not_found" for an id the store does not hold.
  virtual transcription::Result<transcription::Job> get(const base::Uuid& id) const = 0;
  // Stores the status through the store's transition rules; the job as stored.
  virtual transcription::Result<transcription::Job> set_status(const base::Uuid& id,
                                                               const transcription::JobStatus& status) = 0;
  // Every stored job.
  virtual transcription::Result<std::vector<transcription::Job>> all() const = 0;
};

}  // namespace cleanup

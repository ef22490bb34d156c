// The job store as the pipeline and other subsystems reach it. Every operation blocks on disk I/O
// and may be called from any thread; failures are ApiErrors.
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "apps/api/transcription/error.h"
#include "apps/api/transcription/job.h"
#include "apps/api/transcription/request.h"
#include "base/uuid.h"

namespace jobs {

using transcription::Result;

class JobStore {
 public:
  virtual ~JobStore() = default;

  // `latency.json` in the data folder.
  virtual std::filesystem::path latency_path() const = 0;
  // The new job, or the job an equal request with the same idempotency key already created.
  virtual Result<transcription::Job> submit(const transcription::TranscriptionRequest& request) = 0;
  virtual Result<transcription::Job> get(const base::Uuid& id) const = 0;
  // Changes the status through the store's transition rules; the job as stored afterwards.
  virtual Result<transcription::Job> set_status(const base::Uuid& id, const transcription::JobStatus& status) = 0;
  // Queued and transcribing jobs, oldest first (then by id).
  virtual Result<std::vector<transcription::Job>> recoverable() = 0;
};

}  // namespace jobs

// What the pipeline hands finished transcripts to: the part of the text-mode service that runs the
// mode captured with a recording. The service itself belongs to the text-mode subsystem; until it
// is built the pipeline has none and the hand-off does nothing.
#pragma once

#include <expected>

#include "apps/api/transcription/error.h"
#include "base/uuid.h"

namespace jobs::runtime {

class RecordedModes {
 public:
  virtual ~RecordedModes() = default;
  // Whether the recording's captured mode still waits for its application context; false when the
  // recording has no captured mode.
  virtual std::expected<bool, transcription::ApiError> context_pending(const base::Uuid& recording_id) = 0;
  // Starts the recorded mode on the job's raw transcript (waiting up to 5 s for a pending context).
  // The pipeline hands every succeeded job over again at each start, so a job whose transcript was
  // already processed (or is being processed) must be answered without a new model request.
  // Blocking; any thread.
  virtual std::expected<void, transcription::ApiError> start_recorded(const base::Uuid& job_id) = 0;
};

}  // namespace jobs::runtime

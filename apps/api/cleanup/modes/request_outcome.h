// What one model request of a mode run yields (`processing::Outcome`: the accepted text or the
// error, with the request's own diagnostics), and a speculative draft taken for a run
// (`speculative::TakenDraft`), whose pending outcome the hedge awaits in place of its primary request.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "apps/api/cleanup/modes/diagnostics.h"
#include "apps/api/transcription/error.h"
#include "base/clock.h"

namespace cleanup::modes::processing {

struct Outcome {
  transcription::Result<std::string> result;
  diagnostics::Diagnostics diagnostics;  // `processing_ms` is the request's (or the draft task's) duration
};

}  // namespace cleanup::modes::processing

namespace cleanup::modes::speculative {

// The outcome of a draft that may still be running. Dropping the last holder stops the draft task.
class PendingDraft {
 public:
  virtual ~PendingDraft() = default;
  // Blocks until the draft has its outcome or `stop` is requested (then an "interrupted" error).
  // Records into the diagnostics record in scope of the calling thread (the final attempt's).
  virtual processing::Outcome await(std::stop_token stop) = 0;
};

struct TakenDraft {
  std::shared_ptr<PendingDraft> pending;
  base::Clock::Instant started;  // when the draft task began: the hedge counts its wait from here
};

}  // namespace cleanup::modes::speculative

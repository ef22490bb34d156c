#include "apps/api/cleanup/modes/retention.h"

#include "base/result.h"
#include "base/sha256.h"

namespace cleanup::modes::retention {

transcription::Result<std::string> digest(const ProcessRequest& request) {
  // Writing a plain record cannot fail here; the error the digest may report is the storage one
  // its callers pass on.
  std::string bytes = base::json::to_text(request);
  base::Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

transcription::Result<void> erase_success_context(ProcessingAttempt& attempt) {
  if (!std::holds_alternative<attempt_state::Succeeded>(attempt.state)) return {};
  if (!attempt.request_digest) attempt.request_digest = TRY(digest(attempt.request));
  attempt.request.context = ContextSnapshot{};
  return {};
}

}  // namespace cleanup::modes::retention

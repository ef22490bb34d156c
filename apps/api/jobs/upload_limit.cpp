/*
 * Turns the upload limit setting into a byte count, or into an error when its text is not a usable
 * number.
 */
#include "apps/api/jobs/runtime.h"
#include "apps/api/transcription/error.h"

namespace jobs::runtime {

Result<std::uint64_t> max_upload_bytes(const limits::Limits::Lookup& lookup) {
  auto text = lookup("QUILLO_MAX_UPLOAD_BYTES");
  // Unset or non-UTF-8 text gives 1 GiB; other text must parse.
  if (!text || !limits::valid_utf8(*text)) return 1'073'741'824;
  auto value = limits::parse_count(*text);
  if (!value || *value == 0)
    return std::unexpected(transcription::failure(transcription::ErrorCode::invalid_request,
                                                  "QUILLO_MAX_UPLOAD_BYTES must be a positive integer.", transcription::Retry::no));
  return *value;
}

}  // namespace jobs::runtime

// libcurl's process-wide set-up, done once before the first handle is made. It is never undone:
// handles may live until the process exits, and curl_global_cleanup is not safe while any does.
#pragma once

namespace base::http::internal {

// True when libcurl is ready. Thread-safe; the first call does the work.
bool curl_ready();

}  // namespace base::http::internal

#include "base/http/internal/curl_global.h"

#include <curl/curl.h>

namespace base::http::internal {

bool curl_ready() {
  // A function-local static runs the set-up exactly once even when threads race here, which
  // curl_global_init itself does not promise.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace base::http::internal

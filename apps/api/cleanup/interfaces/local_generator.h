// How the text client reaches the local text models: one request to the local text store, which
// starts its worker, asks it and stops it. The client passes the store's answer and errors on
// unchanged. Blocks until the worker has answered, failed or `stop` was requested; any thread.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/transcription/error.h"

namespace cleanup {

class LocalGenerator {
 public:
  virtual ~LocalGenerator() = default;
  virtual transcription::Result<std::string> generate(std::string_view model_id, std::string_view system,
                                                      std::string_view user, std::stop_token stop) = 0;
};

}  // namespace cleanup

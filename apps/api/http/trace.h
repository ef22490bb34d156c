// The request-tracing layer: an event when a request arrives and one when its answer leaves, at
// debug level, or at error level for a 5xx answer. Events go to the sink given, if any; the service
// gives none, so by default they go nowhere. Never changes an answer.
#pragma once

#include <functional>
#include <string>

#include "apps/api/http/router.h"

namespace http::trace {

enum class Level { debug, error };

struct Event {
  Level level = Level::debug;
  bool answered = false;  // false: the request arrived; true: the answer leaves
  std::string method;
  std::string path;
  int status = 0;
};

using Sink = std::function<void(const Event&)>;

Middleware layer(Sink sink = {});

}  // namespace http::trace

/*
 * Reports each request to a sink before and after the rest of the router runs, or only passes it
 * on when the sink is empty.
 */
#include "apps/api/http/trace.h"

namespace http::trace {

Middleware layer(Sink sink) {
  return [sink = std::move(sink)](Request& request, const Handler& next) {
    if (!sink) return next(request);
    sink(Event{Level::debug, false, request.method, request.path, 0});
    // Copied before `next`, which may change the request.
    std::string method = request.method, path = request.path;
    Response response = next(request);
    sink(Event{response.status >= 500 ? Level::error : Level::debug, true, std::move(method), std::move(path),
               response.status});
    return response;
  };
}

}  // namespace http::trace

// The batch routes under /api/v1/batches: list, plan, start, cancel and delete. Each handler reads
// its path id, then its body, then resolves the pipeline and its batch service (`selected`, which
// opens and repairs the service on first use), calls one operation and answers in the version-one
// envelope; refusals go through `response_error`. Any thread.
#pragma once

#include "apps/api/http/router.h"
#include "apps/api/jobs/routes.h"

namespace jobs::batches {

// The body of a start: whether the caller confirmed potential paid cloud work.
struct Start {
  bool acknowledge_paid = false;
};

http::Response list(const jobs::Source& source, http::Request& request);
http::Response plan(const jobs::Source& source, http::Request& request);
http::Response delete_batch(const jobs::Source& source, http::Request& request);
http::Response start(const jobs::Source& source, http::Request& request);
http::Response cancel(const jobs::Source& source, http::Request& request);

http::Router routes(jobs::Source source);

}  // namespace jobs::batches

template <>
struct base::json::Record<jobs::batches::Start> {
  using T = jobs::batches::Start;
  static constexpr std::string_view name = "Start";
  static constexpr auto fields = std::make_tuple(field("acknowledge_paid", &T::acknowledge_paid));
};

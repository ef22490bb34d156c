// In-process request round trips through the service's router and layers: GET /api/v1/health, and
// a POST whose 1 MiB version-one JSON body is read and parsed by its handler. Requests per second
// on one thread and on eight.
#include <benchmark/benchmark.h>

#include "apps/api/app.h"
#include "apps/api/http/answer.h"
#include "apps/api/http/json_body.h"

namespace {

// Times calls to Router::handle with no network in between, on two routers: the complete
// application for the health request and a single echo route with the admission layers for the
// large POST. Each router is a function-local static, built once by the first caller and then
// shared by all benchmark threads. Every iteration builds a fresh request, and that cost is part
// of the measured time. An answer other than 200 marks the run as failed.
const std::shared_ptr<const http::Router>& health_router() {
  static const auto router =
      app(api::with_cloud_providers(api::Config::from_environment(), base::system_clock(), base::system_clock()),
          "unused-desktop-web-root");
  return router;
}

const http::Router& upload_router() {
  static const http::Router router = [] {
    http::Router r;
    // Answers with the length of the string, not the string, so the reply stays small next to the
    // 1 MiB request.
    r.route("POST", "/api/v1/echo", [](http::Request& request) {
      auto envelope = http::read_envelope<std::string>(request);
      if (!envelope) return http::rejection_answer(envelope.error());
      return http::envelope_answer(static_cast<std::uint64_t>(envelope->data.size()));
    });
    apply_layers(r, *api::admission(api::Config::from_environment(), base::system_clock()));
    return r;
  }();
  return router;
}

void BM_GetHealth(benchmark::State& state) {
  const auto& router = *health_router();
  for (auto _ : state) {
    http::Request request;
    request.method = "GET";
    request.path = "/api/v1/health";
    auto answer = router.handle(request);
    if (answer.status != 200) state.SkipWithError("health did not answer 200");
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Post1MiB(benchmark::State& state) {
  const auto& router = upload_router();
  // Built before the timed loop. The text is 1,048,576 letters plus 29 bytes of JSON around them,
  // 1,048,605 in all.
  const std::string body = R"({"api_version":"1","data":")" + std::string(1 << 20, 'a') + R"("})";
  for (auto _ : state) {
    http::Request request;
    request.method = "POST";
    request.path = "/api/v1/echo";
    request.headers.set("content-type", "application/json");
    request.body = http::buffer_body(body);
    auto answer = router.handle(request);
    if (answer.status != 200) state.SkipWithError("echo did not answer 200");
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations());
  // Counts request body bytes only.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}

// Rates use wall-clock time, so the eight-thread figure shows the throughput of all threads
// together.
BENCHMARK(BM_GetHealth)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Post1MiB)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

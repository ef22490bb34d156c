// Time from `select` to a ready worker with the stand-in worker under the real host: the runtime's
// own overhead (loop wake-up, launch, handshake, polling, marker checks) plus the stand-in's start.
// Each round deselects and waits for the stop outside the timing.
//   build/apps/api/local_stt/api_local_stt_worker_bench
#include <benchmark/benchmark.h>

#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
#include "base/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace managed = local_stt::managed;
namespace testing = local_stt::testing;

void SelectToReady(benchmark::State& state) {
  base::testing::TempDir dir("worker-bench");
  testing::SpeechRuntimeFolder folder{dir.path()};
  folder.prepare(SPEECH_WORKER_STANDIN_PATH, WORKER_HOST_PATH, false);
  managed::ManagedRuntime::Options options;
  options.reconcile_loop = true;
  options.clock = base::system_clock();  // a real speech worker starts on real time
  auto runtime = managed::ManagedRuntime::open_with_catalog(folder.layout(), folder.catalog(), options).value();
  if (!testing::SpeechRuntimeFolder::install_weights(*runtime, dir.path())) return state.SkipWithError("weights");
  auto ready = [](const managed::WorkerState& s) { return std::holds_alternative<managed::worker::Ready>(s); };
  auto idle = [](const managed::WorkerState& s) { return std::holds_alternative<managed::worker::Idle>(s); };
  for (auto _ : state) {
    if (!testing::select_when_free(*runtime, testing::kModel).has_value()) return state.SkipWithError("select");
    if (!ready(testing::wait_for_worker(*runtime, ready, base::system_clock()->now() + 60s)))
      return state.SkipWithError("never ready");
    state.PauseTiming();
    (void)testing::select_when_free(*runtime, std::nullopt);
    testing::wait_for_worker(*runtime, idle, base::system_clock()->now() + 60s);
    (void)runtime->wait_stopped();
    state.ResumeTiming();
  }
}
BENCHMARK(SelectToReady)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

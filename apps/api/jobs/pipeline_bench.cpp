// Throughput and overhead of the job pipeline with the provider fake, which answers at once: jobs
// per second through submit, worker and outcome; the pipeline's own time per job (submit to
// `succeeded`) at the 50th and 99th percentile; and submissions per second.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/providers/provider_fake.h"
#include "base/testing/temp_dir.h"

namespace {

using Steady = std::chrono::steady_clock;

// Each benchmark builds its own folder, pipeline and single recording, and all its jobs refer to
// that recording. The worker is left unstarted, so a benchmark chooses whether jobs are processed.
struct Bench {
  base::testing::TempDir dir{"jobs-pipeline-bench"};
  std::shared_ptr<providers::ProviderFake> provider = std::make_shared<providers::ProviderFake>();
  std::shared_ptr<jobs::runtime::Pipeline> pipeline;
  base::Uuid recording;

  Bench() {
    std::filesystem::create_directory(dir.path() / "scratch");
    limits::Limits limits;
    // Far above the 300 and 500 iterations below, so no submission is refused for a full queue,
    // even where nothing drains it.
    limits.max_pending_jobs = limits.device_max_pending_jobs = 1'000'000;
    limits.max_jobs = 1'000'000;
    pipeline = *jobs::runtime::Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "modes", limits,
                                                     1 << 20, {.clock = base::system_clock(), .cadence = base::system_clock()});
    recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  }
};

void BM_SubmitToSucceeded(benchmark::State& state) {
  Bench b;
  b.pipeline->start_worker();
  // Subscribed before the first submission, so no job's success can be announced unheard.
  auto receiver = b.pipeline->jobs()->subscribe();
  std::vector<double> overhead_ms;
  for (auto _ : state) {
    const auto start = Steady::now();
    auto job = *b.pipeline->jobs()->submit(jobs::testing::request_for(b.recording));
    b.pipeline->wake();
    while (true) {
      // Earlier changes of the same job arrive here too and are passed over. The five seconds
      // bound one receive, not the whole wait.
      auto got = receiver.recv_until(*base::system_clock(), Steady::now() + std::chrono::seconds(5), {});
      if (auto* j = std::get_if<transcription::Job>(&got);
          j && j->id == job.id && std::holds_alternative<transcription::job_status::Succeeded>(j->status))
        break;
    }
    overhead_ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
  }
  std::sort(overhead_ms.begin(), overhead_ms.end());
  // Picks from the sorted samples by truncated index: with 300 samples, 0.50 gives index 150 and
  // 0.99 gives 297. The min keeps p = 1 on the last element.
  auto pct = [&](double p) { return overhead_ms[std::min(overhead_ms.size() - 1, std::size_t(p * overhead_ms.size()))]; };
  state.counters["jobs_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["overhead_p50_ms"] = pct(0.50);
  state.counters["overhead_p99_ms"] = pct(0.99);
}
// Wall time is needed because the worker runs on another thread while this one mostly waits.
BENCHMARK(BM_SubmitToSucceeded)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Submit(benchmark::State& state) {
  Bench b;  // no worker: submissions only
  // Jobs pile up as queued, so later submissions meet a fuller store than the first.
  for (auto _ : state) benchmark::DoNotOptimize(b.pipeline->jobs()->submit(jobs::testing::request_for(b.recording)));
  state.counters["submissions_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Submit)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

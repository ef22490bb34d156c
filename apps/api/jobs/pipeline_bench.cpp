// Throughput and overhead of the job pipeline with an instant provider: jobs per second through
// submit, worker and outcome; the pipeline's own time per job (submit to `succeeded`, minus the
// provider's time) at the 50th and 99th percentile; and submissions per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>

#include "apps/api/jobs/pipeline_fixture.h"
#include "base/testing/temp_dir.h"

namespace {

using Steady = std::chrono::steady_clock;

class TimedProvider final : public providers::TranscriptionProvider {
 public:
  std::atomic<std::int64_t> spent_ns{0};
  providers::ProviderInfo info() const override { return {{}, true, true, transcription::ProviderId::openai}; }
  bool automatic_retry(const transcription::ApiError&) const override { return false; }
  bool automatic_retry_ready() const override { return true; }
  void clear_preview() override {}
  providers::Result<providers::PreviewResult> preview(const providers::SavedAudio&,
                                                      const transcription::TranscriptionOptions&,
                                                      std::stop_token) override {
    return base::json::Value();
  }
  providers::Result<transcription::Transcript> transcribe(const providers::SavedAudio&,
                                                          const transcription::TranscriptionOptions&,
                                                          std::stop_token) override {
    auto start = Steady::now();
    auto t = jobs::testing::transcript("instant");
    spent_ns += (Steady::now() - start).count();
    return t;
  }
};

struct Bench {
  base::testing::TempDir dir{"jobs-pipeline-bench"};
  std::shared_ptr<TimedProvider> provider = std::make_shared<TimedProvider>();
  std::shared_ptr<jobs::runtime::Pipeline> pipeline;
  base::Uuid recording;

  Bench() {
    std::filesystem::create_directory(dir.path() / "scratch");
    limits::Limits limits;
    limits.max_pending_jobs = limits.device_max_pending_jobs = 1'000'000;
    limits.max_jobs = 1'000'000;
    pipeline = *jobs::runtime::Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "modes", limits,
                                                     1 << 20);
    recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  }
};

void BM_SubmitToSucceeded(benchmark::State& state) {
  Bench b;
  b.pipeline->start_worker();
  auto receiver = b.pipeline->jobs()->subscribe();
  std::vector<double> overhead_ms;
  for (auto _ : state) {
    const auto spent_before = b.provider->spent_ns.load();
    const auto start = Steady::now();
    auto job = *b.pipeline->jobs()->submit(jobs::testing::request_for(b.recording));
    b.pipeline->wake();
    while (true) {
      auto got = receiver.recv_until(*base::system_clock(), Steady::now() + std::chrono::seconds(5), {});
      if (auto* j = std::get_if<transcription::Job>(&got);
          j && j->id == job.id && std::holds_alternative<transcription::job_status::Succeeded>(j->status))
        break;
    }
    auto total = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
    overhead_ms.push_back(total - (b.provider->spent_ns.load() - spent_before) / 1e6);
  }
  std::sort(overhead_ms.begin(), overhead_ms.end());
  auto pct = [&](double p) { return overhead_ms[std::min(overhead_ms.size() - 1, std::size_t(p * overhead_ms.size()))]; };
  state.counters["jobs_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["overhead_p50_ms"] = pct(0.50);
  state.counters["overhead_p99_ms"] = pct(0.99);
}
BENCHMARK(BM_SubmitToSucceeded)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Submit(benchmark::State& state) {
  Bench b;  // no worker: submissions only
  for (auto _ : state) benchmark::DoNotOptimize(b.pipeline->jobs()->submit(jobs::testing::request_for(b.recording)));
  state.counters["submissions_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Submit)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

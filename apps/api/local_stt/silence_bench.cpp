// Throughput of the silence trimming pass with the real detector, as seconds of audio per CPU
// second ("audio_s_per_cpu_s"): speech-level noise with long quiet stretches, so every frame
// classification path runs.
#include <benchmark/benchmark.h>

#include "apps/api/local_stt/silence.h"
#include "apps/api/local_stt/testing/pcm_synth.h"

namespace {

using namespace local_stt::testing;

void BM_PrepareMinute(benchmark::State& state) {
  std::string pcm;
  for (int i = 0; i < 6; ++i) pcm += loud(4 * 16'000, i + 1) + hush(6 * 16'000, i + 11);
  local_stt::silence::Context context{std::make_shared<local_stt::silence::Table>(), {},
                                      local_stt::speech::speex_detectors()};
  const auto id = base::Uuid::v4();
  for (auto _ : state) benchmark::DoNotOptimize(local_stt::silence::prepare(context, id, pcm));
  const double audio_seconds = static_cast<double>(pcm.size()) / 32'000.0;
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

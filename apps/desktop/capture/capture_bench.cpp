// The whole capture path: the audio callback's conversion and queueing, the
// worker's drain into audio.wav and prepared.pcm, and a flushed commit every
// second. Reported as seconds of audio per second of wall time
// ("audio_s_per_s"), 48 kHz stereo in 10 ms buffers.
#include <benchmark/benchmark.h>

#include "apps/desktop/capture/capture_fixture.h"
#include "base/testing/temp_dir.h"

namespace capture {
namespace {

using namespace std::chrono_literals;

void BM_CapturePath(benchmark::State& state) {
  base::testing::TempDir folder("capture-bench");
  auto clock = std::make_shared<base::FakeClock>();
  auto mic = stereo_microphone();
  Environment env;
  env.microphone = mic;
  env.clock = clock;
  Capture service(*storage::Store::open(folder / "native-recordings", base::system_clock()), env);
  (void)service.start(base::Uuid::v4(), "en");
  std::vector<std::int16_t> buffer(960);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = signal_at(i);
  for (auto _ : state) {
    for (int b = 0; b < 100; ++b) {
      mic->deliver(std::span<const std::int16_t>(buffer));
      if (b % 10 == 9) {  // time moves in 100 ms steps: a commit every ten of them
        clock->advance(100ms);
        (void)service.status();
      }
    }
  }
  (void)service.stop();
  state.counters["audio_s_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CapturePath)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace capture

BENCHMARK_MAIN();

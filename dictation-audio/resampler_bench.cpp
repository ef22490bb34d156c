// Resampler throughput, reported as seconds of audio per second of CPU
// ("audio_s_per_cpu_s").
#include "dictation-audio/resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace dictation_audio {
namespace {

// The resampler is built once, outside the timed loop, and never finished, so iterations continue
// one stream and table construction is not measured.
void BM_Resample(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto channels = static_cast<std::uint16_t>(state.range(1));
  // One second of audio pushed in 10 ms device buffers.
  const std::size_t buffer_frames = rate / 100;
  std::vector<std::int16_t> second(std::size_t{rate} * channels);
  for (std::size_t i = 0; i < second.size(); ++i) {
    second[i] = static_cast<std::int16_t>(10'000 * std::sin(0.01 * static_cast<double>(i)));
  }
  auto resampler = Resampler::create(rate, channels);
  std::vector<std::int16_t> out;
  // clear() keeps this capacity, so steady iterations of 16000 samples do not reallocate.
  out.reserve(kOutputRate);
  for (auto _ : state) {
    out.clear();
    // Both registered rates divide evenly by 100 (480 and 441 frames), so the last subspan ends
    // exactly at the end of the data.
    for (std::size_t at = 0; at < second.size(); at += buffer_frames * channels) {
      (void)resampler->push(std::span(second).subspan(at, buffer_frames * channels), out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration is one second of audio, so the iteration rate is the reported figure.
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample)->Args({48'000, 2})->Args({44'100, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dictation_audio

BENCHMARK_MAIN();

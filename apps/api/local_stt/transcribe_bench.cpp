// The provider's own time for a 60 s recording: a final transcription of a prepared copy through
// silence trimming, window planning and one request per window, against a loopback worker that
// answers at once, so what is measured is the provider's work (and the loopback requests). The
// caches are emptied before each pass, so every window reaches the worker.
#include <benchmark/benchmark.h>

#include <fstream>

#include "apps/api/local_stt/provider.h"
#include "apps/api/local_stt/testing/pcm_synth.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"

namespace {

using namespace local_stt::testing;

void BM_FinalTranscriptionOfAMinute(benchmark::State& state) {
  base::testing::TempDir dir("transcribe-bench");
  base::testing::HttpServer worker;
  worker.reply("GET", "/health", base::testing::make_reply(200, R"({"status":"ok"})"));
  worker.reply("POST", "/inference", base::testing::make_reply(200, R"({"text":"words"})"));
  std::ofstream(dir / "model.bin") << "weights";
  std::ofstream(dir / "ffmpeg") << "converter";
  // Phrases of 3 to 8 s, each followed by a short pause, and one long pause trimming removes.
  std::string pcm;
  for (int i = 0; pcm.size() < 60 * 32'000; ++i) {
    pcm += loud(16'000 * (3 + i % 6), i + 1) + zeros(16'000 * 4 / 10);
    if (i == 3) pcm += hush(16'000 * 7, 5);
  }
  pcm.resize(60 * 32'000);
  std::ofstream(dir / "prepared.pcm", std::ios::binary) << pcm;
  std::ofstream(dir / "audio.wav", std::ios::binary) << pcm;

  local_stt::LocalConfig config;
  config.url = worker.base_url() + "/inference";
  config.model = "whisper-tiny";
  config.model_path = dir / "model.bin";
  config.ffmpeg = dir / "ffmpeg";
  auto provider = *local_stt::LocalProvider::create(config, {.clock = base::system_clock()});
  transcription::SavedAudio audio;
  audio.metadata.id = base::Uuid::v4();
  audio.metadata.mime_type = "audio/wav";
  audio.metadata.byte_length = pcm.size();
  audio.path = dir / "audio.wav";
  audio.prepared = std::pair{dir / "prepared.pcm", pcm.size()};
  transcription::TranscriptionOptions options;
  options.selection = {transcription::ProviderId::local, "whisper-tiny"};

  auto inferences = [&] {
    std::size_t n = 0;
    for (const auto& r : worker.requests()) n += r.path == "/inference";
    return n;
  };
  std::size_t before = inferences();
  for (auto _ : state) {
    provider->clear_preview();
    auto result = provider->transcribe(audio, options);
    if (!result.has_value()) {
      state.SkipWithError(result.error().message.c_str());
      break;
    }
  }
  const auto requests = inferences() - before;
  state.counters["requests_per_pass"] =
      static_cast<double>(requests) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(BM_FinalTranscriptionOfAMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

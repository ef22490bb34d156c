// Saving a 10 MB recording through the multipart upload route and reading it back through the
// audio route, against a plain `cp` of the same file on the same disk (with and without a flush,
// since the store flushes the audio and every record it writes). Figures are bytes per second of
// audio; compare UploadRoute and AudioRoute with Cp and CpSync.
//
// GibibyteAudioRoute streams a 1 GiB recording through the audio route; its counter
// peak_resident_MiB is the process's peak resident size during the download, which must stay
// under 64 MiB (the answer never holds the file whole).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "apps/api/recordings/http.h"
#include "apps/api/recordings/test_support.h"
#include "apps/api/transcription/envelope.h"

namespace recordings {
namespace {

using namespace recordings::testing;

constexpr std::size_t kAudio = 10'000'000;

struct Bench {
  StoreFixture fx{"recordings-bench"};
  std::shared_ptr<disk::FileRecordingStore> store;
  ::http::Router router;
  std::string audio;

  explicit Bench(std::size_t audio_bytes = kAudio) : audio(pattern(audio_bytes)) {
    store = fx.open().value();
    router = routes([this]() -> Result<Services> { return Services{store, {}}; },
                    limits::admission::Admission::create(limits::Limits{}, store->max_upload_bytes(),
                                                         limits::admission::Concurrency::device, base::system_clock()));
  }

  ::http::Response upload(const transcription::RecordingMetadata& m) {
    ::http::Request r;
    r.method = "POST";
    r.path = "/api/v1/recordings";
    r.headers.add("content-type", "multipart/form-data; boundary=bench");
    r.body = ::http::buffer_body("--bench\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                                 transcription::envelope_text(m) +
                                 "\r\n--bench\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\n" + audio +
                                 "\r\n--bench--\r\n");
    return router.handle(r);
  }
  ::http::Response download(const base::Uuid& id) {
    ::http::Request r;
    r.method = "GET";
    r.path = "/api/v1/recordings/" + id.to_string() + "/audio";
    return router.handle(r);
  }
};

void UploadRoute(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    auto m = metadata(kAudio);
    auto answer = b.upload(m);
    if (answer.status != 201) state.SkipWithError("upload failed");
    state.PauseTiming();
    stdfs::remove_all(b.store->dir(m.id));
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAudio));
}

void AudioRoute(benchmark::State& state) {
  Bench b;
  auto m = metadata(kAudio);
  if (b.upload(m).status != 201) state.SkipWithError("upload failed");
  for (auto _ : state) {
    auto answer = b.download(m.id);
    std::size_t got = 0;
    auto read = ::http::drain(*::http::take_body(answer), [&](std::string_view data) {
      benchmark::DoNotOptimize(data.data());
      got += data.size();
    });
    if (!read || got != kAudio) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAudio));
}

void GibibyteAudioRoute(benchmark::State& state) {
  constexpr std::uint64_t kLength = 1ull << 30;
  Bench b(0);
  auto recording = sparse_recording(*b.store, b.fx.data, kLength);
  if (!recording) state.SkipWithError("no sparse recording");
  std::uint64_t peak = 0;
  for (auto _ : state) {
    restart_peak_resident();
    auto answer = b.download(recording->metadata.id);
    std::uint64_t got = 0;
    auto read = ::http::drain(*::http::take_body(answer), [&](std::string_view data) {
      benchmark::DoNotOptimize(data.data());
      got += data.size();
    });
    peak = std::max(peak, peak_resident_kib());
    if (!read || got != kLength) state.SkipWithError("download failed");
  }
  state.counters["peak_resident_MiB"] = static_cast<double>(peak) / 1024;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLength));
}

void copy(benchmark::State& state, bool flush) {
  Bench b;
  auto source = b.fx.data / "source.bin";
  auto target = b.fx.data / "target.bin";
  if (!base::fs::write_file_atomically(source, b.audio)) state.SkipWithError("no source");
  const std::string command = "cp '" + source.string() + "' '" + target.string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    if (flush) {
      int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      ::fsync(fd);
      ::close(fd);
    }
    state.PauseTiming();
    stdfs::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAudio));
}

void Cp(benchmark::State& state) { copy(state, false); }
void CpSync(benchmark::State& state) { copy(state, true); }

BENCHMARK(UploadRoute)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(AudioRoute)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(GibibyteAudioRoute)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(Cp)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(CpSync)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace recordings

BENCHMARK_MAIN();

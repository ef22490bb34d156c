// Reading a whole job file into its record, strict rules and all, against plain nlohmann parsing
// of the same text.
#include <benchmark/benchmark.h>

#include "apps/api/transcription/envelope.h"
#include "apps/api/transcription/job.h"

namespace {

// Builds one large succeeded job and returns its compact text. The lists and the transcript, 800
// copies of a 44-character phrase or 35,200 characters, make up nearly all of it, so the fixed
// fields hardly count in the timing.
std::string job_file() {
  using namespace transcription;
  Job job;
  job.id = base::Uuid::v4();
  job.request.recording_id = base::Uuid::v4();
  job.request.idempotency_key = base::Uuid::v4();
  job.request.options.selection = {ProviderId::openai, "gpt-4o-transcribe"};
  for (int i = 0; i < 600; ++i) job.request.options.vocabulary.hints.push_back("hint number " + std::to_string(i));
  for (int i = 0; i < 400; ++i) job.request.options.vocabulary.corrections.push_back({"teh " + std::to_string(i), "the"});
  Transcript t{std::string(), job.request.options.selection, ExecutionLocation::cloud, InputLanguage::en,
               output_language::Preserve{}};
  for (int i = 0; i < 800; ++i) t.raw_text += "the quick brown fox jumps over the lazy dog ";
  job.status = job_status::Succeeded{TranscriptionResult{t, cleanup_result::Off{}}};
  RecognitionRecovery recovery;
  for (std::uint64_t i = 1; i <= 200; ++i)
    recovery.failures.push_back({i, 1'700'000'000'500, {ErrorCode::provider_timeout, "The provider did not answer in time.", true, std::nullopt}});
  job.recovery = recovery;
  return base::json::to_text(job);
}

// Built during static initialisation, before main runs, so making the text is never part of a
// timed loop.
const std::string kJob = job_file();
const std::string kEnvelope = transcription::error_envelope_text(
    {transcription::ErrorCode::rate_limited, "Request slots are full; retry later.", true, std::nullopt});

// The parsed value is a temporary destroyed in each pass, so the time covers freeing the tree as
// well as building it.
void BM_PlainParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_StrictJob(benchmark::State& state) {
  for (auto _ : state) {
    auto job = base::json::read<transcription::Job>(kJob);
    // A refused read stops early and would look fast, so it is reported as an error and not as a
    // time.
    if (!job) state.SkipWithError("job did not read");
    benchmark::DoNotOptimize(job);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kJob.size()));
}

// The text is tiny here, so the fixed cost of a read weighs far more than it does for the job.
void BM_StrictErrorEnvelope(benchmark::State& state) {
  for (auto _ : state) {
    auto e = base::json::read<transcription::ErrorEnvelope>(kEnvelope);
    if (!e) state.SkipWithError("envelope did not read");
    benchmark::DoNotOptimize(e);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEnvelope.size()));
}

// Each plain parse is registered next to the strict read of the same text, so the two rates can be
// compared line by line.
BENCHMARK_CAPTURE(BM_PlainParse, job, kJob);
BENCHMARK(BM_StrictJob);
BENCHMARK_CAPTURE(BM_PlainParse, envelope, kEnvelope);
BENCHMARK(BM_StrictErrorEnvelope);

}  // namespace

BENCHMARK_MAIN();

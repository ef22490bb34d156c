// Strict reading against plain nlohmann parsing of the same text.
#include <benchmark/benchmark.h>

#include "base/json/codec.h"
#include "base/json/document.h"

namespace {

// Builds the text piece by piece: each loop fills a list or a string that the literal before it
// left open. The result must stay well-formed and free of repeated keys, since plain parsing
// throws on bad syntax and strict parsing would stop at the repeat and be timed on less work.
std::string job_like_document() {
  // About 100 KB: a job with a long transcript, a recovery record with many failures and a large
  // vocabulary, the shapes the stores read most.
  std::string s = R"({"id":"0123abcd-4567-89ef-0123-456789abcdef","request":{"recording_id":"0123abcd-4567-89ef-0123-456789abcdef","idempotency_key":"0123abcd-4567-89ef-0123-456789abcdef","options":{"selection":{"provider":"openai","model":"gpt-4o-transcribe"},"input_language":"en","output_language":{"mode":"preserve"},"vocabulary":{"hints":[)";
  for (int i = 0; i < 600; ++i) s += (i ? "," : "") + std::string("\"hint number ") + std::to_string(i) + "\"";
  s += R"(],"corrections":[)";
  for (int i = 0; i < 400; ++i)
    s += (i ? "," : "") + std::string(R"({"from":"teh )") + std::to_string(i) + R"(","to":"the"})";
  s += R"(],"snippets":[]},"cleanup":{"mode":"off"}}},"created_at_ms":1700000000000,"updated_at_ms":1700000001000,"status":{"state":"succeeded","result":{"transcript":{"raw_text":")";
  // The phrase is 44 bytes, so this makes one string value of 35,200 bytes and weighs long string
  // scanning against the many small tokens around it.
  for (int i = 0; i < 800; ++i) s += "the quick brown fox jumps over the lazy dog ";
  s += R"(","selection":{"provider":"openai","model":"gpt-4o-transcribe"},"execution_location":"cloud","input_language":"en","output_language":{"mode":"preserve"}},"cleanup":{"state":"off"}}},"recovery":{"attempts_started":3,"next_retry_at_ms":null,"waiting_for_capacity":false,"canceled":false,"failures":[)";
  for (int i = 0; i < 200; ++i)
    s += (i ? "," : "") + std::string(R"({"attempt":)") + std::to_string(i + 1) +
         R"(,"at_ms":1700000000500,"error":{"code":"provider_timeout","message":"The provider did not answer in time.","retryable":true}})";
  // Closes the failures list, then the recovery object, then the outermost object.
  s += "]}}";
  return s;
}

const std::string kEnvelope =
    R"({"api_version":"1","error":{"code":"rate_limited","message":"Request slots are full; retry later.","retryable":true}})";

void BM_Plain(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The parsed value is destroyed inside the loop, so the measured time includes freeing it as
    // well as building it.
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Strict(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto d = base::json::Document::parse(text);
    benchmark::DoNotOptimize(d);
  }
  // Total bytes over the whole run, which the library turns into a throughput figure comparable
  // between texts of different sizes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Built once during static initialisation; the captured benchmarks run later from main, so its
// cost is not timed.
const std::string kJob = job_like_document();
BENCHMARK_CAPTURE(BM_Plain, job_100k, kJob);
BENCHMARK_CAPTURE(BM_Strict, job_100k, kJob);
BENCHMARK_CAPTURE(BM_Plain, envelope, kEnvelope);
BENCHMARK_CAPTURE(BM_Strict, envelope, kEnvelope);

}  // namespace

BENCHMARK_MAIN();

// The mode run's own overhead: a Regular and a Super run of a 60-word dictation with a small
// dictionary, against a text model that answers at once (it echoes the spans it is sent). The Super
// run includes the hedge (two threads, a fallback timer), the reply check and the polish rejection.
// Reports p50 and p99 of single runs in microseconds.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "apps/api/cleanup/interfaces/processor_fake.h"
#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/processing.h"

namespace cleanup::modes::processing {
namespace {

ProcessingAttempt attempt_of(ModeKind kind) {
  ProcessingAttempt a;
  a.profile.id = "bench";
  a.profile.kind = kind;
  a.profile.instructions = "Polish it.";
  a.profile.text_model = transcription::ModelSelection{transcription::ProviderId::openai, "primary"};
  a.profile.fallback_model = transcription::ModelSelection{transcription::ProviderId::gemini, "fallback"};
  for (int i = 0; i < 6; ++i)
    a.raw_text += "so um we moved the meeting with acme to thursday and i will send the notes after lunch ";
  return a;
}

transcription::Vocabulary dictionary() {
  transcription::Vocabulary v;
  v.corrections = {{"acme", "ACME Corp"}, {"notes", "Notes"}};
  v.snippets = {{"my address", "1 Main Street"}};
  return v;
}

// Answers every Super request with its own editable spans, at once.
std::shared_ptr<ProcessorFake> instant_processor() {
  auto p = std::make_shared<ProcessorFake>();
  p->set_handler([](const ProcessorFake::Call& call, std::stop_token) -> transcription::Result<std::string> {
    auto input = base::json::Value::parse(call.input);
    base::json::Value reply;
    reply["spans"] = input["editable_spans"];
    return reply.dump();
  });
  return p;
}

void run_timed(benchmark::State& state, ModeKind kind) {
  const ProcessingAttempt attempt = attempt_of(kind);
  const transcription::Vocabulary vocabulary = dictionary();
  const auto processor = instant_processor();
  const auto clock = base::system_clock();
  std::vector<double> micros;
  for (auto _ : state) {
    auto record = std::make_shared<diagnostics::Shared>();
    const auto start = std::chrono::steady_clock::now();
    auto measured = diagnostics::measure_into(
        record, *clock, [&] { return run(attempt, vocabulary, *processor, std::nullopt, *clock); });
    const auto end = std::chrono::steady_clock::now();
    if (!measured.result) state.SkipWithError(measured.result.error().message.c_str());
    benchmark::DoNotOptimize(measured);
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (micros.empty()) return;
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_RegularRun(benchmark::State& state) { run_timed(state, ModeKind::regular); }
void BM_SuperRun(benchmark::State& state) { run_timed(state, ModeKind::super); }
BENCHMARK(BM_RegularRun)->Iterations(2000);
BENCHMARK(BM_SuperRun)->Iterations(2000);

}  // namespace
}  // namespace cleanup::modes::processing

BENCHMARK_MAIN();

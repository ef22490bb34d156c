// Times the checks on the largest inputs they are meant for: sentence repair at its limit of
// 256 × 256 sentences, and the polish rejection of a 2,000-word transcript that passes every test
// (the slowest path: the preservation walk fails near the end and all comparison lists are built).
#include <string>

#include <benchmark/benchmark.h>

#include "apps/api/cleanup/validation/polish.h"
#include "apps/api/cleanup/validation/repair.h"

namespace cleanup::validation {
namespace {

// Sentences with numbers, a negation and mixed words; `changed` sentences get another number.
std::string transcript(std::size_t sentences, std::size_t changed_every, bool output) {
  std::string text;
  for (std::size_t k = 0; k < sentences; ++k) {
    const bool changed = output && changed_every > 0 && k % changed_every == 0;
    std::string sentence = "we did not move the meeting about item " + std::to_string(changed ? k + 1000 : k) +
                           " and the whole team agreed on it";
    if (output) sentence[0] = 'W';
    text += sentence + (output ? ". " : " . ");
  }
  return text;
}

void BM_Repair256x256(benchmark::State& state) {
  const std::string source = transcript(256, 0, false);
  const std::string output = transcript(256, 16, true);
  for (auto _ : state) {
    auto repaired = repair::repair(source, output, polish::Formatting{}, polish::PolishCheck::balanced);
    if (!repaired) state.SkipWithError("no repair");
    benchmark::DoNotOptimize(repaired);
  }
}
BENCHMARK(BM_Repair256x256)->Unit(benchmark::kMicrosecond);

void BM_Rejection2000Words(benchmark::State& state) {
  // 125 sentences of 16 tokens; the output capitalises, punctuates and changes the last plain word.
  std::string source = transcript(125, 0, false);
  std::string output = transcript(125, 0, true);
  output.replace(output.rfind("agreed"), 6, "agrees");
  for (auto _ : state) {
    auto reason = polish::rejection(source, output, polish::Formatting{}, polish::PolishCheck::balanced);
    if (reason) state.SkipWithError(std::string(*reason).c_str());
    benchmark::DoNotOptimize(reason);
  }
}
BENCHMARK(BM_Rejection2000Words)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cleanup::validation

BENCHMARK_MAIN();

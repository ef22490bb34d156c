// Dictionary processing of a 2,000-word transcript with 200 snippets and 200 corrections (hints
// play no part in processing but are filled too), the dictionary's limits. Half the corrections and
// a tenth of the snippets occur in the text, the rest are tried and miss at every word start.
#include <benchmark/benchmark.h>

#include <string>

#include "apps/api/vocabulary/processing.h"

namespace {

transcription::Vocabulary full_dictionary() {
  transcription::Vocabulary v;
  for (int i = 0; i < 200; ++i) {
    const auto n = std::to_string(i);
    v.hints.push_back("Hint" + n);
    v.corrections.push_back({"wrongword" + n, "Rightword" + n});
    v.snippets.push_back({"insert block number " + n, "Block " + n + " of the stored text"});
  }
  return v;
}

std::string transcript(std::string_view filler_word) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    if (i % 10 == 0)
      text += "wrongword" + std::to_string(i % 400);  // half of these are entries
    else if (i % 100 == 55)
      text += "Insert block, number " + std::to_string(i % 200);
    else
      text += filler_word;
    text += i % 17 == 16 ? ".\n" : " ";
  }
  return text;
}

void run(benchmark::State& state, const std::string& text) {
  const auto v = full_dictionary();
  for (auto _ : state) {
    auto processed = vocabulary::processing::process(text, v);
    benchmark::DoNotOptimize(processed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Process2000WordsEnglish(benchmark::State& state) { run(state, transcript("dictation")); }
void BM_Process2000WordsHebrewWithPoints(benchmark::State& state) { run(state, transcript("שָׁלוֹם")); }

BENCHMARK(BM_Process2000WordsEnglish)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Process2000WordsHebrewWithPoints)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

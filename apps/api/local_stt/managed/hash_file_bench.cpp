// hash_file against the system's sha256sum on the same file (1 GiB by default; PZ_HASH_BENCH_MIB
// changes it). Prints both throughputs and their ratio; run by hand.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/api/local_stt/managed/hash_file.h"
#include "base/fs/file.h"
#include "base/testing/temp_dir.h"

namespace {

// Text without a leading number parses as 0, which makes the sample an empty file.
std::uint64_t mib() {
  const char* env = std::getenv("PZ_HASH_BENCH_MIB");
  return env != nullptr ? std::strtoull(env, nullptr, 10) : 1024;
}

// The statics build the sample on the first call and keep it until the program exits, so both
// benchmarks read the same file. `dir` comes first because the initialiser of `path` uses it.
const std::filesystem::path& sample() {
  static base::testing::TempDir dir("hash-bench");
  static const std::filesystem::path path = [] {
    auto p = dir / "weights.bin";
    auto file = base::fs::File::create_private(p).value();
    std::string block(1 << 20, '\0');
    for (std::uint64_t i = 0; i < mib(); ++i) {
      // Stores the low byte of i + j at every 64th position, so neighbouring blocks differ: block
      // 0 gets 0, 64, 128, 192 and repeats, block 1 gets 1, 65, 129, 193.
      for (std::size_t j = 0; j < block.size(); j += 64) block[j] = static_cast<char>(i + j);
      (void)file.write_all(block);
    }
    (void)file.close();
    return p;
  }();
  return path;
}

void HashFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(local_stt::managed::hash_file(sample()).value());
  // The product is taken before the shift: 3 iterations of 1024 MiB give 3072 << 20 =
  // 3,221,225,472 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib() << 20));
}

void Sha256sum(benchmark::State& state) {
  const std::string command = "sha256sum '" + sample().string() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mib() << 20));
}

// Wall time is needed for the comparison, because sha256sum works in a child process whose CPU
// time is not this thread's.
BENCHMARK(HashFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Projection of finished jobs into the catalogue: a full projection of a store of 10,000 finished
// jobs against an incremental one of the 10 jobs that finished since, on two catalogues that hold
// the same jobs. Each run adds 10 new jobs to both. Prints the first (cold) projection, p50 and p95
// of each kind over the runs, the ratio of the medians, and the machine's load.
//   api_account_sync_history_projection_bench [runs] [jobs]   (default 10 runs, 10,000 jobs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/api/account_sync/history/history.h"
#include "base/testing/percentile.h"
#include "base/testing/temp_dir.h"

namespace {

using account_sync::history::History;
using account_sync::history::JobInput;

JobInput finished_job(std::size_t n) {
  transcription::Job job;
  job.id = base::Uuid::v4();
  job.updated_at_ms = 1'700'000'000'000 + n;
  job.request.options.vocabulary.corrections = {{"wrold", "world"}, {"teh", "the"}};
  transcription::TranscriptionResult result;
  result.transcript.raw_text = "dictation number " + std::to_string(n) + " says hello wrold to teh team";
  result.transcript.selection = {transcription::ProviderId::openai, "gpt-4o-transcribe"};
  result.cleanup = transcription::cleanup_result::Succeeded{"Dictation " + std::to_string(n) + " says hello.", {}};
  job.status = transcription::job_status::Succeeded{std::move(result)};
  return JobInput{std::move(job), 1'700'000'000'000 + n};
}

using base::testing::percentile;

template <class F>
double timed_ms(F&& body) {
  const auto t0 = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::size_t count = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 10'000;
  base::testing::TempDir dir("history-projection-bench");
  auto full = History::open_with_accounts(dir / "full" / "account-history", dir / "full" / "Accounts");
  auto incremental = History::open_with_accounts(dir / "incremental" / "account-history", dir / "incremental" / "Accounts");

  std::vector<JobInput> jobs;
  jobs.reserve(count + 10 * static_cast<std::size_t>(runs));
  for (std::size_t n = 0; n < count; ++n) jobs.push_back(finished_job(n));
  bool ok = true;
  const double cold_ms = timed_ms([&] { ok = full->observe_at(0, jobs).has_value(); });
  ok = ok && incremental->observe_at(0, jobs).has_value();
  // Warms the incremental catalogue's indexes as the first observation after start-up does.
  ok = ok && incremental->observe_changes(0, {}).has_value();
  if (!ok) {
    std::fprintf(stderr, "the first projection failed\n");
    return 1;
  }

  std::vector<double> full_ms, incremental_ms;
  for (int run = 0; run < runs; ++run) {
    std::vector<JobInput> fresh;
    for (std::size_t n = 0; n < 10; ++n) fresh.push_back(finished_job(jobs.size() + n));
    jobs.insert(jobs.end(), fresh.begin(), fresh.end());
    full_ms.push_back(timed_ms([&] { ok = full->observe_at(0, jobs).has_value() && ok; }));
    incremental_ms.push_back(timed_ms([&] { ok = incremental->observe_changes(0, fresh).has_value() && ok; }));
  }
  if (!ok) {
    std::fprintf(stderr, "a projection failed\n");
    return 1;
  }
  double load[3] = {0, 0, 0};
  const int loads = getloadavg(load, 3);
  std::printf("%zu finished jobs (3 records each), %d runs of 10 new jobs\n", count, runs);
  std::printf("first full projection (new catalogue): %.1f ms\n", cold_ms);
  std::printf("full projection:        p50 %.1f ms, p95 %.1f ms\n", percentile(full_ms, 0.5),
              percentile(full_ms, 0.95));
  std::printf("incremental projection: p50 %.2f ms, p95 %.2f ms\n", percentile(incremental_ms, 0.5),
              percentile(incremental_ms, 0.95));
  std::printf("ratio of medians (full / incremental): %.1f\n",
              percentile(full_ms, 0.5) / percentile(incremental_ms, 0.5));
  if (loads == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}

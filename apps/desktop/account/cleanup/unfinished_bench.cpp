// Times the listing of unfinished deletions over 1,000 job files (a quarter of them completed, so
// skipped after reading): each run reads and parses every file. Prints p50 and p95 in milliseconds
// and the machine's load while it ran.
// Usage: account_unfinished_bench [runs] (default 50).
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/desktop/account/cleanup/jobs.h"
#include "apps/desktop/account/cleanup/protocol.h"
#include "base/testing/temp_dir.h"

// Writes the job files first, outside the timed part, then times the listing alone. The exit code
// also serves as a check: it is 1 when a file cannot be written or the count listed last is wrong.
int main(int argc, char** argv) {
  using namespace account::cleanup;
  // Text that is no number gives 0 from atoi, which is raised to 1, so `ms` holds at least one
  // sample when the percentiles index it.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  base::testing::TempDir dir("unfinished-bench");
  const auto folder = jobs_folder(dir.path());
  const char* states[] = {"pending", "running", "failed_retryable", "completed"};
  for (int i = 0; i < 1000; ++i) {
    const auto id = base::Uuid::v4();
    const Op op{{"proj", "uid-bench"},
                action::DeleteCloud{{account::lifecycle::Category::settings, account::lifecycle::Category::transcripts},
                                    i % 2 == 0},
                std::nullopt, 1, id, account::lifecycle::LocalCopyChoice::leave};
    auto body = request(op, 7, 3);
    // The state cycles with i, so every fourth file, i = 3, 7 and so on, is completed: 250 of the
    // 1,000.
    base::json::Value receipt = {{"state", states[i % 4]}, {"operation_id", id.to_string()}, {"uid", "uid-bench"},
                                 {"effect", "cloud_only"}, {"fenced_consent", {{"settings", {{"generation", 4}}}}}};
    if (!save_job(folder, id, Job{1, *body, std::move(receipt), account::lifecycle::LocalCopyChoice::leave})) {
      std::fprintf(stderr, "could not write the job files\n");
      return 1;
    }
  }
  std::vector<double> ms;
  std::size_t listed = 0;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    listed = unfinished_jobs(folder).size();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // Picks a sample by rank without interpolation: with 50 runs, 0.50 gives index 25 and 0.95 gives
  // 47 (47.5 cut down). The min keeps the index inside the vector for a q close to 1.
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  // Starts at zero so that defined values are printed even if the system supplies no load
  // averages.
  double load[3] = {0, 0, 0};
  (void)getloadavg(load, 3);
  std::printf("unfinished over 1000 job files (%zu listed), %d runs: p50 %.2f ms, p95 %.2f ms; load %.2f %.2f %.2f\n",
              listed, runs, at(0.50), at(0.95), load[0], load[1], load[2]);
  // 1,000 files less the 250 completed ones leave 750.
  return listed == 750 ? 0 : 1;
}

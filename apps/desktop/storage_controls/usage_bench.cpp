// storage_status over a data root holding 5,000 recordings in each store, against `du -sb` of the
// same three folders. Prints the p50 and p95 of each over repeated runs, their ratio and the
// machine's load average, so that a figure taken on a busy machine says so.
//
//   usage_bench [runs]   (default 15)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/api/helper_security/command.h"
#include "apps/desktop/shell/testing/desk.h"
#include "apps/desktop/storage_controls/storage_controls.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/percentile.h"
#include "base/testing/temp_dir.h"

namespace {

using shell::Desk;
using Clock = std::chrono::steady_clock;

// Applies to each store: 5,000 native folders of three files and 5,000 API folders of two make
// 10,000 folders and 25,000 files to walk.
constexpr int kRecordings = 5000;

bool write(const std::filesystem::path& path, std::size_t bytes) {
  auto file = base::fs::File::open_for_write(path, 0600);
  // Closing counts as part of the write, so an error that shows up only then still fails the
  // setup.
  return file && file->write_all(std::string(bytes, 'a')) && file->close();
}

bool make_folder(const std::filesystem::path& path) { return base::fs::create_dir(path, 0700).has_value(); }

// Native folders with their audio, copy and journal; API folders with audio and record.
bool populate(const std::filesystem::path& root) {
  const auto data = root / "Data";
  // Parents come before their children, since each call makes a single folder.
  for (const auto& dir : {root, data, data / "native-recordings", data / "recordings", root / "Models", root / "State"})
    if (!make_folder(dir)) return false;
  for (int i = 0; i < kRecordings; ++i) {
    const auto native = data / "native-recordings" / base::Uuid::v4().to_string();
    const auto kept = data / "recordings" / base::Uuid::v4().to_string();
    if (!make_folder(native) || !make_folder(kept)) return false;
    // Together the five files hold 10,740 bytes, so all the recordings come to 53.7 million.
    if (!write(native / "audio.wav", 4096) || !write(native / "prepared.pcm", 2048) ||
        !write(native / "recording.json", 200) || !write(kept / "audio", 4096) || !write(kept / "recording.json", 300))
      return false;
  }
  // Twenty files of 1 MiB: the models add bytes but hardly any entries, leaving the cost of the
  // walk to the recordings.
  for (int i = 0; i < 20; ++i)
    if (!write(root / "Models" / fmt::format("weights-{}.bin", i), 1 << 20)) return false;
  return write(root / "State" / "settings.json", 4000);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using base::testing::percentile;

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so "abc", "0" and "-3" all end up as a single run,
  // and the percentiles have at least one sample.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  base::testing::TempDir dir("usage-bench");
  const auto root = dir.path() / "root";
  if (!populate(root)) {
    std::fputs("could not write the recordings\n", stderr);
    return 1;
  }
  // Opened only after the folders are filled, so the application starts over the full stores.
  Desk desk(root);
  desk.ops = shell::storage_controls::operations({desk.app, desk.reader, [h = desk.history] { return h; }});
  // Not timed: it takes the costs of a first call out of the samples, shows early whether the
  // command works, and supplies the answer printed at the end.
  const auto warm = desk.call("storage_status");
  if (!warm) {
    std::fprintf(stderr, "storage_status failed: %s\n", warm.error().c_str());
    return 1;
  }

  std::vector<double> status_ms, du_ms;
  // The two measurements alternate within each run, so a change in the machine's load falls on
  // both and not on one alone.
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    if (!desk.call("storage_status")) return 1;
    status_ms.push_back(ms_since(start));

    start = Clock::now();
    // The time for du runs from before the process is started until it has been waited for, so it
    // includes the cost of the launch.
    auto du = helper_security::Command("/usr/bin/du")
                  .arg("-sb")
                  .arg((root / "Data").native())
                  .arg((root / "Models").native())
                  .arg((root / "State").native())
                  .stdin_(helper_security::Stdio::null)
                  .stdout_(helper_security::Stdio::null)
                  .spawn();
    if (!du || !du->wait()) return 1;
    du_ms.push_back(ms_since(start));
  }

  // The fallback carries its own newline, as the file's text does, because the line that prints it
  // adds none.
  const auto load = base::fs::read_file("/proc/loadavg").value_or("unknown\n");
  const double status50 = percentile(status_ms, 0.5), status95 = percentile(status_ms, 0.95);
  const double du50 = percentile(du_ms, 0.5), du95 = percentile(du_ms, 0.95);
  fmt::print("recordings per store: {}, runs: {}\n", kRecordings, runs);
  fmt::print("storage_status  p50 {:.2f} ms  p95 {:.2f} ms\n", status50, status95);
  fmt::print("du -sb          p50 {:.2f} ms  p95 {:.2f} ms\n", du50, du95);
  // A ratio of percentiles, not a percentile of per-run ratios: 30 ms against 20 ms prints 1.50,
  // and above 1 storage_status is the slower.
  fmt::print("ratio (storage_status / du)  p50 {:.2f}  p95 {:.2f}\n", status50 / du50, status95 / du95);
  fmt::print("load average: {}", load);
  fmt::print("answer: {}\n", warm->dump());
  return 0;
}

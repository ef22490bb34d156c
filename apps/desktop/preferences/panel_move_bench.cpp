// The panel-move rule's cost on the main thread: with placement "remembered" every move of the
// panel stores the position and writes the whole preferences file atomically (temporary file,
// fsync, rename, fsync of the folder) while the preferences lock is held. A drag delivers a move
// per frame, so a write over 16 ms drops a frame at 60 Hz.
//
// Prints the p50 and p95 of one write in milliseconds over repeated runs, the share of writes
// over 16 ms, and the machine's load average, which the figures depend on.
// Usage: desktop_panel_move_bench [runs] [folder]; the folder (default: a fresh temporary one)
// decides which file system is measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "apps/desktop/preferences/preferences.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  base::testing::TempDir temp("panel-move-bench");
  const std::filesystem::path root = argc > 2 ? std::filesystem::path(argv[2]) : temp.path();
  if (!base::fs::make_private_dir(root / "State")) {
    std::fprintf(stderr, "cannot make %s/State\n", root.c_str());
    return 1;
  }
  preferences::Preferences stored;
  stored.placement = "remembered";
  std::mutex lock;  // the preferences lock the rule holds across its write
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    {
      std::lock_guard held(lock);
      stored.position = preferences::Position{100 + i, 200 + i};
      if (!preferences::write(root, stored)) {
        std::fprintf(stderr, "write failed\n");
        return 1;
      }
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]; };
  const auto over = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16.0; });
  const auto load = base::fs::read_file("/proc/loadavg").value_or("unknown\n");
  std::printf("panel-move write, %d runs in %s\n", runs, root.c_str());
  std::printf("p50 %.3f ms  p95 %.3f ms  max %.3f ms\n", at(0.50), at(0.95), sorted.back());
  std::printf("over 16 ms (a dropped frame at 60 Hz): %td of %d (%s)\n", over, runs,
              at(0.95) > 16.0 ? "a drag drops frames" : "p95 within one frame");
  std::printf("load average: %s", load.c_str());
  return 0;
}

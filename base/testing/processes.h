// The processes of this machine as tests see them through /proc: a file of a process, and the
// processes whose command line mentions a text (how a test finds the workers it started), now or
// once they have settled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace base::testing {

// A file of /proc, or nothing once its process has ended: a process can end between opening its
// file and reading it, and the read then fails with an exception of the stream.
inline std::string read_proc_file(const std::filesystem::path& path) {
  try {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// Processes alive now whose command line mentions `text` (zombies have none).
inline std::vector<pid_t> processes_mentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (read_proc_file(entry.path() / "cmdline").find(text) != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// The processes mentioning `text` once `settled` holds of them, or when `within` has passed. A
// process killed with its group may still be unwinding for a moment after its parent was reaped,
// so a test that looks for what is left gives it that moment.
inline std::vector<pid_t> processes_settled(const std::string& text,
                                            const std::function<bool(const std::vector<pid_t>&)>& settled,
                                            std::chrono::milliseconds within = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  auto found = processes_mentioning(text);
  while (!settled(found) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    found = processes_mentioning(text);
  }
  return found;
}

// What is left of the processes mentioning `text`, once none is or `within` has passed.
inline std::vector<pid_t> processes_left(const std::string& text,
                                         std::chrono::milliseconds within = std::chrono::seconds(5)) {
  return processes_settled(text, [](const std::vector<pid_t>& found) { return found.empty(); }, within);
}

}  // namespace base::testing

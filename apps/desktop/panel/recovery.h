// The panel's recovery files in the State folder: panel-recovery.json holds the latest recovery
// step, panel-diagnostics.json the last 64 of them, oldest first. Best effort: a write that fails is
// ignored, and a diagnostics file that cannot be read as an array starts again from an empty one.
// Blocks on disk I/O; any thread (writers of one data root are serialised by `files`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

namespace shell::panel_recovery {

inline constexpr std::size_t kDiagnosticsKept = 64;

// What a reload or destroy answered: the page's process had ended, or how long the page went
// unanswered (or spent loading), with the machine's load at that moment.
struct Missed {
  bool page_ended = false;
  std::uint64_t missed_ms = 0;
  double load = 0;  // the one-minute load average
};

// Writes the record {at_ms, reason, accepted} to both files under `files`; with `missed`, also
// page_ended, missed_ms and load.
void write_record(const std::filesystem::path& root, std::mutex& files, std::uint64_t at_ms, std::string_view reason,
                  bool accepted, const std::optional<Missed>& missed = std::nullopt);

}  // namespace shell::panel_recovery

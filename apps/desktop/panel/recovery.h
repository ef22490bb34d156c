// The panel's recovery files in the State folder: panel-recovery.json holds the latest recovery
// step, panel-diagnostics.json the last 64 of them, oldest first. Best effort: a write that fails is
// ignored, and a diagnostics file that cannot be read as an array starts again from an empty one.
// Blocks on disk I/O; any thread (writers of one data root are serialised by `files`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace shell::panel_recovery {

inline constexpr std::size_t kDiagnosticsKept = 64;

// Writes the record {at_ms, reason, accepted} to both files under `files`.
void write_record(const std::filesystem::path& root, std::mutex& files, std::uint64_t at_ms, std::string_view reason,
                  bool accepted);

}  // namespace shell::panel_recovery

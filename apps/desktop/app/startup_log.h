// State/startup.log of a data root: one line per start-up event, "<unix ms> <text>\n". The file is
// started afresh once it grows past 64 KiB. Never fails visibly: a log that cannot be written must
// not stop the start it describes. Blocks on disk I/O; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace shell::startup_log {

inline constexpr std::uint64_t kLimitBytes = 65'536;

// Appends "<unix_ms> <text>\n" to root/State/startup.log, creating State when missing.
void mark(const std::filesystem::path& root, std::string_view text, std::uint64_t unix_ms);

}  // namespace shell::startup_log

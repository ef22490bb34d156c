// A process's launch instant on Linux, from its start time in /proc/<pid>/stat (clock ticks after
// boot) and the boot time in /proc/stat. The boot time is read once per process: the kernel derives
// it from the wall clock, so it can move by a second between reads, and the same process must give
// the same bits every time it is asked. Blocking file reads; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::frontmost {

// Nothing when the process does not exist, has ended (a zombie), or its record cannot be read.
std::optional<double> launch_instant(std::int32_t pid);

// The launch in clock ticks after boot from the text of /proc/<pid>/stat; nothing for a zombie or a
// malformed record. The name field may hold spaces and parentheses, so fields are counted from the
// last ')'.
std::optional<std::uint64_t> start_ticks(std::string_view stat);

// The process's short name (/proc/<pid>/comm) without its line end.
std::optional<std::string> process_name(std::int32_t pid);

}  // namespace platform::frontmost

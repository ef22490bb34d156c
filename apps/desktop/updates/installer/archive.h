// Unpacking an update: the install tree as an uncompressed POSIX ustar archive, read by our own
// strict reader so nothing in the archive decides where bytes land. Only regular files, folders
// and symbolic links whose targets stay inside the tree are accepted; absolute names, "..",
// repeated names, a name under a link, and every other entry type (hard links, devices, pax and
// GNU extension headers) refuse the whole archive. Files keep at most rwxr-xr-x. Blocks on disk
// I/O; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

// Unpacks `archive` into the existing, empty folder `into`. On failure the reason (for the log;
// callers show their own sentence) and `into` holds whatever was written before it.
std::expected<void, std::string> unpack(std::string_view archive, const std::filesystem::path& into);

}  // namespace updater

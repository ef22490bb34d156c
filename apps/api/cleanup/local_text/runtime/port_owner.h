// Whether the TCP listeners on a loopback port belong to one process group: the kernel's socket
// tables (/proc/net/tcp and tcp6) name each listener's socket inode, and the descriptors of the
// group's processes (/proc/<pid>/fd) name the sockets they hold. Lets the application trust a port
// only while its own worker, and nobody else, listens on it. Reads /proc through the file layer;
// blocking, any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/fs/error.h"

namespace cleanup::local_text::runtime {

enum class PortOwner {
  none,     // nothing listens on the port yet
  group,    // every listener is held by a process of the group
  foreign,  // some listener is held by no process of the group
};

// `proc` is the proc file system's mount point; tests point it elsewhere only for the parser.
std::expected<PortOwner, base::fs::Error> port_owner(std::uint16_t port, pid_t group,
                                                     const std::filesystem::path& proc = "/proc");

// The socket inodes listening on `port` in one of the kernel's TCP tables (either address family).
std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port);

}  // namespace cleanup::local_text::runtime

/*
 * Decides who listens on a port by joining two views of the proc file system. listening_inodes
 * takes the listeners' inodes from the socket tables, and port_owner strikes out each one it finds
 * among the descriptors of the group's processes. A set that starts empty means none, one that
 * becomes empty means group, and a remainder means foreign. A process that cannot be read is
 * skipped, so doubt ends in foreign and not in group, while an unreadable table or process list is
 * returned as an error.
 */
#include "apps/api/cleanup/local_text/runtime/port_owner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <string>

#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"

namespace cleanup::local_text::runtime {
namespace {

constexpr std::string_view kListen = "0A";  // TCP_LISTEN in the tables' state column

// Splits on runs of spaces, so padding yields no empty columns. The pieces are views into the
// line, which must outlive them.
std::vector<std::string_view> columns(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

// The whole text must be the number: "1F90" in base 16 gives 8080, while "12a" in base 10 stops at
// the "a" and fails. Empty text, leading spaces and values too large for T fail as well.
template <class T>
bool parse_number(std::string_view text, T& value, int base) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// The process group in /proc/<pid>/stat: the fifth field, counted after the command's closing
// parenthesis (the command itself may hold spaces and parentheses).
bool group_of(const std::filesystem::path& stat_file, pid_t& group) {
  auto text = base::fs::read_file(stat_file);
  if (!text) return false;
  auto close = text->rfind(')');
  if (close == std::string::npos) return false;
  // For "42 (a) b) S 1 40 40" the cut falls after the second parenthesis, leaving S, 1, 40, 40, so
  // the group is 40.
  auto fields = columns(std::string_view(*text).substr(close + 1));
  // After ")": state, ppid, pgrp.
  return fields.size() >= 3 && parse_number(fields[2], group, 10);
}

}  // namespace

std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  // Between rounds `at` rests on the line end before the next row. A table without any line end
  // has no rows and gives an empty result.
  std::size_t at = table.find('\n');  // the heading line
  while (at != std::string_view::npos && at + 1 < table.size()) {
    const std::size_t next = table.find('\n', at + 1);
    auto line = table.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    // Moved on before the checks below, since each `continue` would otherwise read the same row
    // again forever.
    at = next;
    auto fields = columns(line);
    // sl, local_address, rem_address, st, tx:rx, tr:when, retrnsmt, uid, timeout, inode
    if (fields.size() < 10 || fields[3] != kListen) continue;
    // The port follows the last colon, so the longer addresses of the IPv6 table need no separate
    // case.
    auto colon = fields[1].rfind(':');
    std::uint16_t local_port = 0;
    std::uint64_t inode = 0;
    if (colon == std::string_view::npos || !parse_number(fields[1].substr(colon + 1), local_port, 16)) continue;
    if (local_port != port || !parse_number(fields[9], inode, 10)) continue;
    inodes.push_back(inode);
  }
  return inodes;
}

std::expected<PortOwner, base::fs::Error> port_owner(std::uint16_t port, pid_t group,
                                                     const std::filesystem::path& proc) {
  // What remains here is still unaccounted for. A socket inherited by several processes shows up
  // in each of them, and erasing its inode a second time does nothing.
  std::set<std::uint64_t> listeners;
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    auto text = base::fs::read_file(proc / table);
    if (!text) {
      if (text.error().code == ENOENT) continue;  // a kernel without IPv6
      return std::unexpected(text.error());
    }
    for (auto inode : listening_inodes(*text, port)) listeners.insert(inode);
  }
  if (listeners.empty()) return PortOwner::none;

  auto entries = base::fs::list_dir(proc);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    pid_t pid = 0;
    // Process folders are named by number; entries such as "net" or "self" fail the parse and are
    // passed over.
    if (!parse_number(std::string_view(entry.name), pid, 10)) continue;
    const auto dir = proc / entry.name;
    // The process whose id equals the group id is taken as a member without reading its stat file;
    // others must show the group there.
    pid_t member_group = 0;
    // A process that ended meanwhile, or one we may not read, is simply not a member we can vouch for.
    if (pid != group && (!group_of(dir / "stat", member_group) || member_group != group)) continue;
    auto fds = base::fs::list_dir(dir / "fd");
    if (!fds) continue;
    for (const auto& fd : *fds) {
      auto target = base::fs::read_link(dir / "fd" / fd.name);
      if (!target || !target->starts_with("socket:[") || !target->ends_with("]")) continue;
      // "socket:[12345]" has 14 characters: skipping the 8 before the digits and taking 14 - 9 = 5
      // leaves "12345".
      std::uint64_t inode = 0;
      if (parse_number(std::string_view(*target).substr(8, target->size() - 9), inode, 10)) listeners.erase(inode);
    }
    if (listeners.empty()) return PortOwner::group;
  }
  return PortOwner::foreign;
}

}  // namespace cleanup::local_text::runtime

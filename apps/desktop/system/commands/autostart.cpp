/*
 * Writes, reads and removes the desktop entry that starts the program at login. The entry file is
 * the only state: register_entry writes the Exec line that exec_line builds, and status builds it
 * again and compares, so a change to the quoting or the argument makes entries written earlier
 * count as not ours.
 */
#include "apps/desktop/system/commands/autostart.h"

#include <cerrno>
#include <sstream>

#include "base/fs/atomic_file.h"
#include "base/fs/entry.h"
#include "base/fs/read.h"
#include "base/log/log.h"

namespace shell::system {
namespace {

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

}  // namespace

std::string exec_line(const std::filesystem::path& executable) {
  // Inside a quoted argument '"', '`', '$' and '\' take a backslash; the key file format then
  // doubles every backslash once more.
  std::string quoted = "\"";
  // Two passes: a path ending in a$b becomes a\$b here and a\\$b in the file, and a single
  // backslash ends up as four.
  for (char c : executable.native()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string line;
  for (char c : quoted) {
    if (c == '\\') line += '\\';
    line += c;
  }
  return line + " --autostart";
}

ItemStatus status(const std::filesystem::path& entry, const std::filesystem::path& executable) {
  auto text = base::fs::read_file(entry);
  // Only a missing file means not registered; one that exists but cannot be read is reported as
  // not_found.
  if (!text) return text.error().code == ENOENT ? ItemStatus::not_registered : ItemStatus::not_found;
  std::istringstream lines(*text);
  std::string line;
  // A later Exec line replaces the verdict of an earlier one, while `off`, once set, stays set.
  bool in_entry = false, ours = false, off = false;
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.starts_with('[')) {
      // Keys count only inside this group, so an Exec line under an action's heading is passed
      // over.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_entry || eq == std::string::npos) continue;
    const auto key = trim(std::string_view(line).substr(0, eq));
    const auto value = trim(std::string_view(line).substr(eq + 1));
    if (key == "Exec") ours = value == exec_line(executable);
    if (key == "Hidden" && value == "true") off = true;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") off = true;
  }
  return ours && !off ? ItemStatus::enabled : ItemStatus::not_found;
}

std::expected<void, std::string> register_entry(const std::filesystem::path& entry,
                                                const std::filesystem::path& executable) {
  const std::string text = "[Desktop Entry]\nType=Application\nName=Pellwick Ziduvid\nExec=" + exec_line(executable) +
                           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  std::error_code made;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(entry.parent_path(), made);  // raw-fs: shared XDG folder
  if (made) {
    base::log::error("login item: creating " + entry.parent_path().string() + ": " + made.message());
    return std::unexpected(made.message());
  }
  if (auto written = base::fs::write_file_atomically(entry, text, 0644); !written) {
    base::log::error("login item: " + written.error().describe());
    return std::unexpected(written.error().describe());
  }
  return {};
}

std::expected<void, std::string> unregister_entry(const std::filesystem::path& entry) {
  // ENOENT passes as success, so removing twice is harmless.
  if (auto removed = base::fs::remove_file(entry); !removed && removed.error().code != ENOENT) {
    base::log::error("login item: " + removed.error().describe());
    return std::unexpected(removed.error().describe());
  }
  return {};
}

}  // namespace shell::system

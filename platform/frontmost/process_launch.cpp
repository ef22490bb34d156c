/*
 * Turns /proc records into a launch time in seconds since the Unix epoch, and into a short name.
 * launch_instant joins two sources: the boot time, read once and kept, and the ticks that
 * start_ticks picks out of the pid's stat text. If either source yields nothing, so does the whole
 * answer.
 */
#include "platform/frontmost/process_launch.h"

#include <unistd.h>

#include <charconv>
#include <string>

#include "base/fs/read.h"

namespace platform::frontmost {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: 7x7 stops at the x and an empty text is an error, so both
  // yield nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_boot_time() {
  auto stat = base::fs::read_file("/proc/stat");
  if (!stat) return std::nullopt;
  std::string_view text = *stat;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(at, end - at);
    if (line.starts_with("btime ")) return number(line.substr(6));
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> start_ticks(std::string_view stat) {
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // Fields after the name: state is field 3, starttime field 22.
  std::string_view rest = stat.substr(close + 1);
  // The name is field 2, so the first token after the parenthesis becomes field 3.
  int field = 2;
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    auto end = rest.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = rest.size();
    if (end == at) break;
    ++field;
    auto token = rest.substr(at, end - at);
    if (field == 3 && (token == "Z" || token == "X" || token == "x")) return std::nullopt;
    if (field == 22) return number(token);
    at = end;
  }
  return std::nullopt;
}

std::optional<double> launch_instant(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  // Initialised once even when threads race here. A failed boot read is kept too, and every later
  // call then yields nothing.
  static const std::optional<std::uint64_t> boot = read_boot_time();
  static const long hz = ::sysconf(_SC_CLK_TCK);
  if (!boot || hz <= 0) return std::nullopt;
  auto stat = base::fs::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  auto ticks = start_ticks(*stat);
  if (!ticks) return std::nullopt;
  // With a boot time of 1000, 250 ticks and 100 ticks a second, this gives 1002.5.
  return static_cast<double>(*boot) + static_cast<double>(*ticks) / static_cast<double>(hz);
}

std::optional<std::string> process_name(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto comm = base::fs::read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!comm) return std::nullopt;
  while (!comm->empty() && comm->back() == '\n') comm->pop_back();
  if (comm->empty()) return std::nullopt;
  return *comm;
}

}  // namespace platform::frontmost

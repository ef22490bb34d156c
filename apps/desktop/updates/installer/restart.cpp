/*
 * Builds the null-terminated argument array that execv needs and replaces the process image;
 * control reaches the return statement only when execv failed.
 */
#include "apps/desktop/updates/installer/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace updater {

std::string restart(const std::filesystem::path& executable, std::span<const std::string> args) {
  std::vector<char*> argv;
  std::string program = executable.string();
  argv.push_back(program.data());
  // Copied in full before any pointer is taken, since a growing vector could move the strings.
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::string("exec ") + program + ": " + std::strerror(errno);
}

}  // namespace updater

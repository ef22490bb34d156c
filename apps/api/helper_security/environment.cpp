/*
 * Clears the command before setting its few variables and adds one pre-exec step for the process
 * limits, so variables meant to survive must be set after configure.
 */
#include "apps/api/helper_security/environment.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace helper_security::environment {

void configure(Command& command) {
  command.clear_env();
  command.env("PATH", "/usr/bin:/bin");
  command.env("LANG", "en_US.UTF-8");
  // Read when configure runs; a later change of TMPDIR does not reach this command.
  if (const char* tmp = std::getenv("TMPDIR")) command.env("TMPDIR", tmp);
  command.pre_exec([] {
    ::umask(077);
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0 ? 0 : errno;
  });
}

}  // namespace helper_security::environment

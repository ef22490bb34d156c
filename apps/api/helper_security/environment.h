// The environment of every worker process: a fixed minimal set of variables instead of the
// application's, files readable by their owner only, and no core dumps.
#pragma once

#include "apps/api/helper_security/command.h"

namespace helper_security::environment {

// Clears the command's environment and sets PATH "/usr/bin:/bin", LANG "en_US.UTF-8" and, when
// this process has one, TMPDIR unchanged. In the child, before exec: umask 077 and a core-file
// size limit of 0 (soft and hard; a failure fails the start). Variables set afterwards pass on.
void configure(Command& command);

}  // namespace helper_security::environment

// The Status of a filled struct stat, shared by status() and File::status().
#pragma once

#include <sys/stat.h>

#include "base/fs/status.h"

namespace base::fs::internal {

Status from_stat(const struct stat& st);

}  // namespace base::fs::internal

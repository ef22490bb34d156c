// Folders that hold private data: created or checked so that they are reached through an absolute
// path without symbolic links (two system links excepted) or folders others may write, belong to
// the current user, and end with permissions 0700. Blocks on file-system calls; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/fs/error.h"

namespace helper_security::storage {

// A refusal of the policy is the file layer's error with this sentence as its step and EACCES;
// a failed system call is that call's error.
inline constexpr std::string_view kRefused =
    "Private storage requires an owned directory without links or reparse points.";

// Made through base::fs::make_private_dir with this policy as its component check.
base::fs::Result<void> protect_private_dir(const std::filesystem::path& path);
// The same for a given effective user (the process's own by default).
base::fs::Result<void> protect_private_dir(const std::filesystem::path& path, uid_t euid);

}  // namespace helper_security::storage

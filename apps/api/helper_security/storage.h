// Folders that hold private data: created or checked so that they are reached through an absolute
// path without symbolic links (two system links excepted) or folders others may write, belong to
// the current user, and end with permissions 0700. Blocks on file-system calls; any thread.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

namespace helper_security::storage {

struct Error {
  int code = 0;  // errno; EACCES for a refusal of the policy
  std::string message;
};

inline constexpr std::string_view kRefused =
    "Private storage requires an owned directory without links or reparse points.";

std::expected<void, Error> protect_private_dir(const std::filesystem::path& path);
// The same for a given effective user (the process's own by default).
std::expected<void, Error> protect_private_dir(const std::filesystem::path& path, uid_t euid);

}  // namespace helper_security::storage

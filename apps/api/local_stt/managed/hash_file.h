// Size and SHA-256 of a file, streamed through one 1 MiB buffer so memory use does not grow with
// the file (weights reach several GiB). Blocking; run it off the threads that must stay free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/fs/error.h"

namespace local_stt::managed {

struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lowercase hexadecimal characters
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

// Any open or read error ends the hash with that error (its call, path and errno kept).
base::fs::Result<FileDigest> hash_file(const std::filesystem::path& path);

}  // namespace local_stt::managed

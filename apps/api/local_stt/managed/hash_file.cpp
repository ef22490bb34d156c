/*
 * Reads a file block by block, feeding a running SHA-256 and counting the bytes as they pass, so
 * size and digest describe the same read.
 */
#include "apps/api/local_stt/managed/hash_file.h"

#include <vector>

#include "base/fs/file.h"
#include "base/result.h"
#include "base/sha256.h"

namespace local_stt::managed {

base::fs::Result<FileDigest> hash_file(const std::filesystem::path& path) {
  auto file = TRY(base::fs::File::open_for_read(path));
  std::vector<char> buffer(std::size_t{1} << 20);
  base::Sha256 sha;
  FileDigest out;
  for (;;) {
    const std::size_t n = TRY(file.read(buffer));
    // A read of zero bytes is the end; an empty file gives 0 bytes and the digest of no input.
    if (n == 0) break;
    sha.update(buffer.data(), n);
    out.bytes += n;
  }
  out.sha256 = sha.finish_hex();
  return out;
}

}  // namespace local_stt::managed

#include "base/fs/read.h"

#include <algorithm>
#include <vector>

#include "base/fs/file.h"
#include "base/result.h"

namespace base::fs {

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = TRY(File::open_for_read(path));
  std::string out;
  // The size is only a hint for the buffer: the file may grow or shrink while it is read.
  if (auto size = file.size(); size && *size > 0) out.reserve(static_cast<std::size_t>(*size));
  char buffer[65536];
  for (;;) {
    const auto n = TRY(file.read(buffer));
    if (n == 0) return out;
    out.append(buffer, n);
  }
}

Result<std::uint64_t> read_chunks(const std::filesystem::path& path, std::size_t piece_bytes, const ChunkSink& sink) {
  auto file = TRY(File::open_for_read(path));
  std::vector<char> buffer(std::max<std::size_t>(piece_bytes, 1));
  std::uint64_t total = 0;
  for (;;) {
    const auto n = TRY(file.read(buffer));
    if (n == 0) return total;
    total += n;
    if (!sink(std::string_view(buffer.data(), n))) return total;
  }
}

}  // namespace base::fs

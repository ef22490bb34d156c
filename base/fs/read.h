// Reading a file whole, or from the start in pieces handed to a sink as they arrive (for answers
// that stream a file without holding it). Blocking; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/fs/error.h"

namespace base::fs {

[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// Takes each piece in order; false stops the read early, which is no error.
using ChunkSink = std::function<bool(std::string_view piece)>;

// Reads `path` from its start in pieces of at most `piece_bytes` (at least 1), handing each to
// `sink`. The number of bytes handed over.
[[nodiscard]] Result<std::uint64_t> read_chunks(const std::filesystem::path& path, std::size_t piece_bytes, const ChunkSink& sink);

}  // namespace base::fs

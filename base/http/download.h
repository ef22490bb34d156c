// Downloads into a file, continuing a partial one. When `path` already holds N bytes the request
// asks for the rest from byte N: a 206 whose Content-Range starts at N is appended, a 200 (a
// server that ignores ranges) replaces the file from its first byte, and a 416 whose
// Content-Range says the whole is N bytes means the file was already complete. Any other status
// leaves the file as it was and is returned for the caller to judge. Bytes are flushed before the
// call returns, so an interrupted download keeps what it received for the next attempt.
// Blocks; any thread.
//
// With `expected_size` the whole file must come to exactly that many bytes: an answer whose
// Content-Length does not make it up is refused before the file is touched, and a body that runs
// past it is cut before the crossing piece is written. Both fail with kind `too_large`, the head
// attached (a refusal by length has Content-Length in the head; a body that ran past has not).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "base/http/client.h"

namespace base::http {

struct Downloaded {
  Head head;
  std::uint64_t size = 0;  // bytes in the file afterwards
};

struct DownloadOptions {
  std::optional<std::uint64_t> expected_size;
  // Told the bytes in the file after each piece is written (and 0 when a 200 restarts the file);
  // on the transfer's thread.
  std::function<void(std::uint64_t)> on_progress;
};

// `request.range_from` is set by the call. A file-system failure is an error of kind `other`.
[[nodiscard]] Result<Downloaded> download_to_file(const Client& client, Request request, const std::filesystem::path& path,
                                   std::stop_token stop = {}, DownloadOptions options = {});

}  // namespace base::http

// The worker's standard error, read line by line for the one fact the application needs from it:
// how many layers the worker placed on the GPU. Runs on a thread of its own for the life of one
// worker run; the count is shared through an atomic the readiness loop reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "base/fs/file.h"

namespace cleanup::local_text::runtime {

// The signed number after the first "offloaded " and before the next "/" (or the line's end) of a
// line holding "layers to GPU"; nothing for any other line or an unparsable number.
std::optional<std::int32_t> offloaded_layers_in(std::string_view line);

// Reads `pipe` in 8 KiB pieces, splitting lines at line feeds (a line longer than 16,385 bytes is
// taken in pieces of that size), decodes each leniently and stores every offload count it finds
// in `offloaded` (a later one overwrites). Ends at the end of the stream, a read error or `stop`.
// Blocking.
void read_log(base::fs::File& pipe, std::atomic<std::int32_t>& offloaded, std::stop_token stop);

}  // namespace cleanup::local_text::runtime

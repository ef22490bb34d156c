// Byte arithmetic of the recording store: sizes near the top of the 64-bit range stick there
// instead of wrapping, so a huge declared length can only make a reservation fail.
#pragma once

#include <cstdint>
#include <limits>

namespace recordings::internal {

constexpr std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What a one-request save or an import reserves: the audio, 1/128 of it for the file system's own
// bookkeeping and 16 KiB for the small files.
constexpr std::uint64_t save_reservation(std::uint64_t audio_bytes, std::uint64_t extra_bytes = 0) {
  return add_saturating(add_saturating(add_saturating(extra_bytes, audio_bytes), audio_bytes / 128), 16'384);
}

}  // namespace recordings::internal

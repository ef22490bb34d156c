// A half-open byte range [start, end) of 16 kHz mono PCM16 recognition audio.
#pragma once

#include <cstdint>

namespace local_stt {

struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - start; }
  friend bool operator==(const Range&, const Range&) = default;
};

// Recognition audio: 16,000 Hz mono signed 16-bit little-endian, 32 bytes a millisecond.
inline constexpr std::uint64_t kPcmBytesPerMs = 32;
inline constexpr std::uint64_t kPcmBytesPerSecond = 32'000;

}  // namespace local_stt

#pragma once
// The 80-byte header of a recording's audio.wav. It always reserves a
// 28-byte chunk at offset 12 holding the true 64-bit sizes: a "JUNK" chunk
// that readers skip while the file is RIFF, the "ds64" chunk once the data
// reaches RF64 size (data bytes + 72 >= 2^32). Switching forms rewrites the
// header in place; samples always begin at byte 80.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/fs/file.h"

namespace storage {

inline constexpr std::uint64_t kWavHeaderBytes = 80;

using WavHeader = std::array<std::uint8_t, kWavHeaderBytes>;

// The header for `data_bytes` of 16-bit samples. A format without channels has no frames to count
// and is refused with "Missing channels.", the sentence a preview of such a record gives.
std::expected<WavHeader, std::string> wav_header(std::uint64_t data_bytes, std::uint32_t rate,
                                                 std::uint16_t channels);

// Writes the header at the start of an open file: the refusal above, or the disk failure's
// sentence. Blocks on disk I/O.
std::expected<void, std::string> write_header(base::fs::File& file, std::uint64_t data_bytes, std::uint32_t rate,
                                              std::uint16_t channels);
// Writes the header into the first 80 bytes of a buffer of at least 80 bytes.
std::expected<void, std::string> write_header(std::span<std::uint8_t> buffer, std::uint64_t data_bytes,
                                              std::uint32_t rate, std::uint16_t channels);

}  // namespace storage

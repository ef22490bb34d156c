#pragma once
// Finds the 16-bit PCM data of a WAV or RF64 file held in memory.
//
// Accepts the RIFF form (a JUNK chunk is skipped like any unknown chunk) and
// the RF64 form (the data size comes from the ds64 chunk). The returned view
// points into the caller's bytes. No I/O, never blocks, any thread.
//
// Errors are fixed texts: "not WAV", "WAV missing audio", "RF64 missing ds64",
// "WAV size overflow", "truncated WAV chunk", "unsupported WAV format",
// "WAV missing format", "incomplete WAV frame", and "WAV read failed" when a file read fails.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

namespace dictation_audio {

struct WavPcm16 {
  std::span<const std::uint8_t> data;  // interleaved little-endian 16-bit samples
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

std::expected<WavPcm16, std::string_view> wav_pcm16(std::span<const std::uint8_t> file);

// Where the PCM data of a WAV or RF64 file of `size` bytes lies, by the same rules, reading only
// chunk headers and bodies of "ds64" and "fmt " through `read_at`: for files too large to hold.
struct WavLayout {
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};
// Fills `out` with the bytes at `offset` (always inside the file); false when the read fails.
using WavReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;
std::expected<WavLayout, std::string_view> wav_pcm16_layout(std::uint64_t size, const WavReadAt& read_at);

}  // namespace dictation_audio

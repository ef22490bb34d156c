#pragma once
// Finds the 16-bit PCM data of a WAV or RF64 file held in memory.
//
// Accepts the RIFF form (a JUNK chunk is skipped like any unknown chunk) and
// the RF64 form (the data size comes from the ds64 chunk). The returned view
// points into the caller's bytes. No I/O, never blocks, any thread.
//
// Errors are fixed texts: "not WAV", "WAV missing audio", "RF64 missing ds64",
// "WAV size overflow", "truncated WAV chunk", "unsupported WAV format",
// "WAV missing format", "incomplete WAV frame".

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace dictation_audio {

struct WavPcm16 {
  std::span<const std::uint8_t> data;  // interleaved little-endian 16-bit samples
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

std::expected<WavPcm16, std::string_view> wav_pcm16(std::span<const std::uint8_t> file);

}  // namespace dictation_audio

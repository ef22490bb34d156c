/*
 * Walks a WAV file's chunks from offset 12 up to the first data chunk and reports where its
 * samples lie. The ds64 size and the format are carried from chunk to chunk, so both must come
 * before the data chunk that needs them. The in-memory entry point runs the same walk through a
 * copying reader, then cuts the view out of the caller's span.
 */
#include "dictation-audio/wav.h"

#include <cstring>
#include <optional>

namespace dictation_audio {
namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before its shift, since a byte promoted to int and shifted by 24 could
  // reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

bool is_id(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

struct Format {
  std::uint32_t rate;
  std::uint16_t channels;
};

}  // namespace

std::expected<WavLayout, std::string_view> wav_pcm16_layout(std::uint64_t size, const WavReadAt& read_at) {
  std::uint8_t riff[12];
  if (size < 12) return std::unexpected("not WAV");
  if (!read_at(0, riff)) return std::unexpected("WAV read failed");
  if (!(is_id(riff, "RIFF") || is_id(riff, "RF64")) || !is_id(riff + 8, "WAVE")) return std::unexpected("not WAV");
  std::optional<std::uint64_t> ds64_data_size;
  std::optional<Format> format;
  std::uint64_t pos = 12;
  while (true) {
    // An odd last chunk without its pad byte leaves pos at size + 1, so that is tested before the
    // subtraction can wrap.
    if (pos > size || size - pos < 8) return std::unexpected("WAV missing audio");
    std::uint8_t header[8];
    if (!read_at(pos, header)) return std::unexpected("WAV read failed");
    const std::uint64_t body = pos + 8;
    std::uint64_t chunk_size = le32(header + 4);
    const bool data = is_id(header, "data");
    if (data && chunk_size == 0xFFFF'FFFF) {
      if (!ds64_data_size) return std::unexpected("RF64 missing ds64");
      chunk_size = *ds64_data_size;
    }
    // Compared by subtraction because body + chunk_size could itself wrap and then pass the end
    // test below.
    if (chunk_size > UINT64_MAX - body) return std::unexpected("WAV size overflow");
    const std::uint64_t end = body + chunk_size;
    if (end > size) return std::unexpected("truncated WAV chunk");

    // A ds64 under 28 bytes or a fmt under 16 falls through and is skipped like an unknown chunk.
    if (is_id(header, "ds64") && chunk_size >= 28) {
      std::uint8_t b[28];
      if (!read_at(body, b)) return std::unexpected("WAV read failed");
      ds64_data_size = le64(b + 8);
    } else if (is_id(header, "fmt ") && chunk_size >= 16) {
      std::uint8_t b[16];
      if (!read_at(body, b)) return std::unexpected("WAV read failed");
      const std::uint16_t tag = le16(b);
      const std::uint16_t channels = le16(b + 2);
      const std::uint32_t rate = le32(b + 4);
      const std::uint16_t block_align = le16(b + 12);
      const std::uint16_t bits = le16(b + 14);
      if (tag != 1 || channels < 1 || channels > 32 || bits != 16 || rate < 8'000 ||
          rate > 384'000 || block_align != 2 * channels) {
        return std::unexpected("unsupported WAV format");
      }
      format = Format{rate, channels};
    } else if (data) {
      if (!format) return std::unexpected("WAV missing format");
      // A stereo frame is 4 bytes, so 6 bytes are refused while an empty chunk passes.
      if (chunk_size % (2 * std::uint64_t{format->channels}) != 0) {
        return std::unexpected("incomplete WAV frame");
      }
      return WavLayout{body, chunk_size, format->rate, format->channels};
    }
    // Odd-sized chunks carry one pad byte.
    pos = end + (chunk_size & 1);
  }
}

std::expected<WavPcm16, std::string_view> wav_pcm16(std::span<const std::uint8_t> file) {
  // The copy has no bounds test of its own: the walk asks only for ranges it has already checked
  // against size.
  auto layout = wav_pcm16_layout(file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> out) {
    std::memcpy(out.data(), file.data() + offset, out.size());
    return true;
  });
  if (!layout) return std::unexpected(layout.error());
  return WavPcm16{file.subspan(layout->data_offset, layout->data_size), layout->rate, layout->channels};
}

}  // namespace dictation_audio

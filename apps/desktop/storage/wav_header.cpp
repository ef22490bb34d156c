/*
 * Builds the 80-byte header in memory, field by field, and stores it in a file or a buffer. Both
 * write_header forms go through wav_header first, so a refused format leaves their target
 * untouched.
 */
#include "apps/desktop/storage/wav_header.h"

#include <algorithm>
#include <cstring>

#include "apps/desktop/storage/atomic_json.h"

namespace storage {
namespace {

// Writes fields one after another and moves its pointer along. It checks no bounds, so the widths
// in a chain must add up to no more than the array.
class Put {
 public:
  explicit Put(std::uint8_t* at) : at_(at) {}
  Put& id(const char (&text)[5]) {
    std::memcpy(at_, text, 4);
    at_ += 4;
    return *this;
  }
  // Lowest byte first on any host: 992 in 4 bytes becomes E0 03 00 00.
  Put& le(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }

 private:
  std::uint8_t* at_;
};

}  // namespace

std::expected<WavHeader, std::string> wav_header(std::uint64_t data_bytes, std::uint32_t rate,
                                                 std::uint16_t channels) {
  if (channels == 0) return std::unexpected("Missing channels.");
  constexpr std::uint64_t k32 = 0xFFFF'FFFF;
  // The RIFF size leaves out the first 8 of the 80 header bytes, hence 72. For 920 bytes of stereo
  // it is 992, with 920 / 4 = 230 frames; in RF64 form the 32-bit size fields hold 0xFFFFFFFF
  // instead.
  const std::uint64_t riff_size = data_bytes + 72;
  const bool rf64 = riff_size >= (std::uint64_t{1} << 32);
  WavHeader h{};
  Put(h.data())
      .id(rf64 ? "RF64" : "RIFF")
      .le(std::min(riff_size, k32), 4)
      .id("WAVE")
      .id(rf64 ? "ds64" : "JUNK")
      .le(28, 4)
      .le(riff_size, 8)
      .le(data_bytes, 8)
      .le(data_bytes / (2 * std::uint64_t{channels}), 8)
      .le(0, 4)
      .id("fmt ")
      .le(16, 4)
      .le(1, 2)
      .le(channels, 2)
      .le(rate, 4)
      .le(static_cast<std::uint32_t>(rate * std::uint32_t{channels} * 2), 4)  // 32-bit, as stored
      .le(std::uint32_t{channels} * 2, 2)
      .le(16, 2)
      .id("data")
      .le(rf64 ? k32 : data_bytes, 4);
  return h;
}

std::expected<void, std::string> write_header(base::fs::File& file, std::uint64_t data_bytes, std::uint32_t rate,
                                              std::uint16_t channels) {
  auto header = wav_header(data_bytes, rate, channels);
  if (!header) return std::unexpected(std::move(header).error());
  if (auto written = file.write_at(*header, 0); !written) return std::unexpected(disk(written.error()));
  return {};
}

std::expected<void, std::string> write_header(std::span<std::uint8_t> buffer, std::uint64_t data_bytes,
                                              std::uint32_t rate, std::uint16_t channels) {
  auto header = wav_header(data_bytes, rate, channels);
  if (!header) return std::unexpected(std::move(header).error());
  std::copy(header->begin(), header->end(), buffer.begin());
  return {};
}

}  // namespace storage

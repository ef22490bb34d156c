#include "apps/desktop/storage/wav_header.h"

#include <algorithm>
#include <cstring>

namespace storage {
namespace {

class Put {
 public:
  explicit Put(std::uint8_t* at) : at_(at) {}
  Put& id(const char (&text)[5]) {
    std::memcpy(at_, text, 4);
    at_ += 4;
    return *this;
  }
  Put& le(std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
    return *this;
  }

 private:
  std::uint8_t* at_;
};

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint64_t data_bytes, std::uint32_t rate,
                                                     std::uint16_t channels) {
  constexpr std::uint64_t k32 = 0xFFFF'FFFF;
  const std::uint64_t riff_size = data_bytes + 72;
  const bool rf64 = riff_size >= (std::uint64_t{1} << 32);
  std::array<std::uint8_t, kWavHeaderBytes> h{};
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

base::fs::Result<void> write_header(base::fs::File& file, std::uint64_t data_bytes,
                                   std::uint32_t rate, std::uint16_t channels) {
  return file.write_at(wav_header(data_bytes, rate, channels), 0);
}

void write_header(std::span<std::uint8_t> buffer, std::uint64_t data_bytes, std::uint32_t rate,
                  std::uint16_t channels) {
  const auto h = wav_header(data_bytes, rate, channels);
  std::copy(h.begin(), h.end(), buffer.begin());
}

}  // namespace storage

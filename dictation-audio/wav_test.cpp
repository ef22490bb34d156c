/*
 * Builds WAV files byte by byte and checks what the parser returns or which error text it gives.
 * Small helpers append little-endian fields, wrap them into chunks and join the chunks behind a
 * 12-byte header, so a test states only what differs from a valid 48 kHz stereo file. The
 * in-memory tests parse a whole buffer; the last test drives the layout walk through a callback
 * that has only the file's head.
 */
#include "dictation-audio/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dictation_audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }
void put16(Bytes& b, std::uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); }
void put32(Bytes& b, std::uint32_t v) { put16(b, v & 0xFFFF), put16(b, v >> 16); }
void put64(Bytes& b, std::uint64_t v) { put32(b, v & 0xFFFF'FFFF), put32(b, v >> 32); }

// The defaults agree with each other: 2 channels of 16 bits give a block align of 4, so a valid
// format with other channels must change block_align too.
struct Fmt {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 48'000;
  std::uint16_t block_align = 4;
  std::uint16_t bits = 16;
};

// The stated size is written as given, so a header can claim more than the body holds or carry the
// 0xFFFFFFFF marker.
Bytes chunk(std::string_view id, const Bytes& body, std::uint32_t size) {
  Bytes b;
  put(b, id);
  put32(b, size);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes chunk(std::string_view id, const Bytes& body) {
  return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

Bytes fmt(Fmt f) {
  Bytes b;
  put16(b, f.tag);
  put16(b, f.channels);
  put32(b, f.rate);
  put32(b, f.rate * f.block_align);
  put16(b, f.block_align);
  put16(b, f.bits);
  return chunk("fmt ", b);
}

// The body comes to exactly 28 bytes, the least the parser accepts, with the data size at offset
// 8.
Bytes ds64(std::uint64_t data_size) {
  Bytes b;
  put64(b, 0);
  put64(b, data_size);
  put64(b, 0);
  put32(b, 0);
  return chunk("ds64", b);
}

Bytes file(std::string_view form, std::initializer_list<Bytes> chunks) {
  Bytes b;
  put(b, form);
  put32(b, 0);  // never read
  put(b, "WAVE");
  for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

const Bytes kFrames = {1, 0, 2, 0, 3, 0, 4, 0};

TEST(WavPcm16, ReadsRiffWithJunkChunk) {
  const Bytes wav = file("RIFF", {chunk("JUNK", Bytes(28)), fmt({}), chunk("data", kFrames)});
  auto r = wav_pcm16(wav);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->rate, 48'000u);
  EXPECT_EQ(r->channels, 2);
  EXPECT_EQ(Bytes(r->data.begin(), r->data.end()), kFrames);
  EXPECT_EQ(r->data.data(), wav.data() + wav.size() - kFrames.size());  // a view, not a copy
}

TEST(WavPcm16, ReadsRf64DataSizeFromDs64) {
  // The chunk holds six bytes but ds64 says 4, so the trailing 7, 7 must stay out of the view.
  const Bytes wav = file("RF64", {ds64(4), fmt({.channels = 1, .block_align = 2}),
                                  chunk("data", {9, 0, 8, 0, 7, 7}, 0xFFFF'FFFF)});
  auto r = wav_pcm16(wav);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(Bytes(r->data.begin(), r->data.end()), (Bytes{9, 0, 8, 0}));
}

TEST(WavPcm16, SkipsOddChunkWithPadAndShortKnownChunks) {
  const Bytes odd = chunk("LIST", {1, 2, 3});
  Bytes padded = odd;
  padded.push_back(0);
  // The padded LIST takes 8 + 3 + 1 bytes, putting the next header at 24. The 14-byte fmt and the
  // 20-byte ds64 are below the parser's minimums and must be skipped, not rejected.
  const Bytes wav = file("RIFF", {padded, chunk("fmt ", Bytes(14)), chunk("ds64", Bytes(20)), fmt({}),
                                  chunk("data", {})});
  auto r = wav_pcm16(wav);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->data.empty());
}

TEST(WavPcm16, LaterFormatChunkReplacesEarlier) {
  // The second format also makes the 2-byte data valid: by the first it would be half a stereo
  // frame.
  const Bytes wav = file("RIFF", {fmt({}), fmt({.channels = 1, .rate = 8'000, .block_align = 2}),
                                  chunk("data", {1, 0})});
  auto r = wav_pcm16(wav);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->rate, 8'000u);
  EXPECT_EQ(r->channels, 1);
}

TEST(WavPcm16, ErrorTable) {
  Bytes header_only = file("RIFF", {});
  Bytes short_chunk = header_only;
  put(short_chunk, "data");  // 16 bytes: no room for a chunk header
  // The data body starts at 12 + 36 + 24 + 8 = 80, and UINT64_MAX - 10 exceeds UINT64_MAX - 80, so
  // adding the two would wrap.
  Bytes huge_ds64 = file("RF64", {ds64(UINT64_MAX - 10), fmt({}), chunk("data", {}, 0xFFFF'FFFF)});
  struct Case {
    const char* name;
    Bytes wav;
    std::string_view error;
  };
  const Case cases[] = {
      {"eleven bytes", Bytes(11, 0), "not WAV"},
      {"wrong magic", file("RIFX", {fmt({}), chunk("data", kFrames)}), "not WAV"},
      {"wrong form", [] { Bytes b = file("RIFF", {}); b[8] = 'X'; return b; }(), "not WAV"},
      {"header only", header_only, "WAV missing audio"},
      {"partial chunk header", short_chunk, "WAV missing audio"},
      {"no data chunk", file("RIFF", {fmt({})}), "WAV missing audio"},
      {"float", file("RIFF", {fmt({.tag = 3}), chunk("data", kFrames)}), "unsupported WAV format"},
      {"24-bit", file("RIFF", {fmt({.block_align = 6, .bits = 24}), chunk("data", kFrames)}),
       "unsupported WAV format"},
      {"33 channels", file("RIFF", {fmt({.channels = 33, .block_align = 66}), chunk("data", {})}),
       "unsupported WAV format"},
      {"7999 Hz", file("RIFF", {fmt({.rate = 7'999}), chunk("data", kFrames)}), "unsupported WAV format"},
      {"384001 Hz", file("RIFF", {fmt({.rate = 384'001}), chunk("data", kFrames)}), "unsupported WAV format"},
      {"bad block align", file("RIFF", {fmt({.block_align = 2}), chunk("data", kFrames)}),
       "unsupported WAV format"},
      {"data before fmt", file("RIFF", {chunk("data", kFrames), fmt({})}), "WAV missing format"},
      {"no ds64", file("RF64", {fmt({}), chunk("data", kFrames, 0xFFFF'FFFF)}), "RF64 missing ds64"},
      {"stereo half frame", file("RIFF", {fmt({}), chunk("data", {1, 0, 2, 0, 3, 0})}), "incomplete WAV frame"},
      {"chunk past end", file("RIFF", {fmt({}), chunk("data", kFrames, 12)}), "truncated WAV chunk"},
      {"ds64 size overflows", huge_ds64, "WAV size overflow"},
  };
  for (const Case& c : cases) {
    auto r = wav_pcm16(c.wav);
    // Stops at the first file wrongly accepted, because error() may not be called on a result that
    // holds a value.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace dictation_audio

namespace dictation_audio {
namespace {

TEST(WavPcm16Layout, ReadsOnlyChunkHeadersAndFormatOfAHugeFile) {
  // A 3 GiB RF64 file exists only as its first bytes: the walk must never read the audio.
  const std::uint64_t data_size = 3ull << 30;
  Bytes head = file("RF64", {ds64(data_size), fmt({}), chunk("data", {}, 0xFFFF'FFFF)});
  const std::uint64_t size = head.size() + data_size;
  std::uint64_t furthest = 0;
  auto layout = wav_pcm16_layout(size, [&](std::uint64_t offset, std::span<std::uint8_t> out) {
    // Refusing reads past the head turns any attempt to touch the audio into a read error.
    if (offset + out.size() > head.size()) return false;
    std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    furthest = std::max(furthest, offset + out.size());
    return true;
  });
  ASSERT_TRUE(layout.has_value()) << layout.error();
  EXPECT_EQ(layout->data_offset, head.size());
  EXPECT_EQ(layout->data_size, data_size);
  EXPECT_EQ(layout->rate, 48'000u);
  EXPECT_EQ(layout->channels, 2);
  // The furthest read is the data chunk's own header, which ends the head.
  EXPECT_EQ(furthest, head.size());

  // The very first read, of the 12-byte header, already fails here.
  auto failed = wav_pcm16_layout(size, [](std::uint64_t, std::span<std::uint8_t>) { return false; });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "WAV read failed");
}

}  // namespace
}  // namespace dictation_audio

/*
 * Runs the conversion on real files in a temporary folder and compares its output with the shared
 * resampler's. `wav` builds a file from a WavSpec whose defaults are convertible, and `saved`
 * stores it with a matching manifest. The refusal cases each depart from that in one way. Counting
 * the folder's files afterwards shows whether a temporary was left behind.
 */
#include "apps/api/providers/cloud/normalize.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"
#include "dictation-audio/resampler.h"

namespace providers::cloud::normalize {
namespace {

// Low byte first, the order in which RIFF stores its numbers.
void put16(std::string& b, std::uint16_t v) { b.push_back(static_cast<char>(v & 0xFF)), b.push_back(static_cast<char>(v >> 8)); }
void put32(std::string& b, std::uint32_t v) { put16(b, v & 0xFFFF), put16(b, static_cast<std::uint16_t>(v >> 16)); }

// The defaults describe a 48 kHz stereo 16-bit PCM file, so a test names only the field it wants
// different.
struct WavSpec {
  // In a WAV format chunk 1 stands for integer PCM and 3 for floating point.
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 48'000;
  std::uint16_t bits = 16;
  bool rf64 = false;
  // Writes 0xFFFFFFFF as the data length but leaves out the ds64 chunk that would carry the real
  // one.
  bool all_ones_without_ds64 = false;
};

// A WAV with a JUNK chunk before "fmt ", so the walk is exercised, and `frames` of a ramp.
std::string wav(const WavSpec& s, std::size_t frames, std::vector<std::int16_t>* samples = nullptr) {
  std::string pcm;
  // The ramp starts at -10,000, rises by 97 and wraps below 10,000, so both signs occur and a
  // swapped byte or channel would show. Samples are 16-bit whatever `bits` says: that field
  // changes only the header.
  for (std::size_t i = 0; i < frames * s.channels; ++i) {
    auto v = static_cast<std::int16_t>((i * 97) % 20'000 - 10'000);
    put16(pcm, static_cast<std::uint16_t>(v));
    if (samples) samples->push_back(v);
  }
  std::string b = s.rf64 ? "RF64" : "RIFF";
  // All ones is what RF64 puts here. The plain RIFF file carries it too and must still convert, so
  // the tests also fix that this length does not decide.
  put32(b, 0xFFFF'FFFF);
  b += "WAVE";
  if (s.rf64) {
    b += "ds64";
    // The 28 bytes are three 64-bit numbers, low half first, for the RIFF size, the data size and
    // the sample count, then a 32-bit table length. Only the data size is filled in.
    put32(b, 28);
    put32(b, 0), put32(b, 0);
    put32(b, static_cast<std::uint32_t>(pcm.size())), put32(b, 0);
    put32(b, 0), put32(b, 0), put32(b, 0);
  }
  b += "JUNK";
  // An odd length takes a pad byte that it does not count. A walk that forgot this would look for
  // the next chunk one byte early.
  put32(b, 3);
  b += "abc";
  b.push_back('\0');  // pad
  b += "fmt ";
  put32(b, 16);
  put16(b, s.tag);
  put16(b, s.channels);
  put32(b, s.rate);
  // Bytes per second, then bytes per frame: the defaults give 48,000 x 2 x 16 / 8 = 192,000 and 4.
  put32(b, s.rate * s.channels * s.bits / 8);
  put16(b, static_cast<std::uint16_t>(s.channels * s.bits / 8));
  put16(b, s.bits);
  b += "data";
  put32(b, s.rf64 || s.all_ones_without_ds64 ? 0xFFFF'FFFF : static_cast<std::uint32_t>(pcm.size()));
  return b + pcm;
}

SavedAudio saved(const std::filesystem::path& path, const std::string& bytes) {
  EXPECT_TRUE(base::fs::write_file_atomically(path, bytes).has_value());
  SavedAudio a;
  a.path = path;
  // Taken from the bytes just written, so the file passes the size check unless a test alters this
  // value.
  a.metadata.byte_length = bytes.size();
  a.metadata.mime_type = "audio/wav";
  return a;
}

std::size_t files_in(const std::filesystem::path& dir) { return base::fs::list_dir(dir).value().size(); }

TEST(Normalize, ConvertsRiffAndRf64ToWhatTheResamplerGivesAndDeletesTheCopyWithIt) {
  for (bool rf64 : {false, true}) {
    base::testing::TempDir dir;
    std::vector<std::int16_t> samples;
    auto audio = saved(dir / "audio", wav({.rf64 = rf64}, 30'000, &samples));
    std::vector<std::int16_t> expected;
    // Matches the WavSpec defaults. All 30,000 frames are pushed at once here, while `convert`
    // pushes 4,096 at a time, so equal output also shows that the split into pieces changes
    // nothing.
    auto resampler = dictation_audio::Resampler::create(48'000, 2).value();
    ASSERT_TRUE(resampler.push(samples, expected).has_value());
    ASSERT_TRUE(resampler.finish(expected).has_value());
    {
      // The inner scope ends the copy's life before the files are counted.
      auto copy = convert(audio);
      ASSERT_TRUE(copy.has_value()) << copy.error();
      ASSERT_TRUE(copy->has_value());
      const auto& [path, length] = *(*copy)->audio().prepared;
      EXPECT_EQ(path.parent_path(), dir.path());
      EXPECT_TRUE(path.filename().string().starts_with(".cloud-"));
      EXPECT_EQ(length, expected.size() * 2);
      auto bytes = base::fs::read_file(path).value();
      ASSERT_EQ(bytes.size(), length);
      EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);  // little-endian host
      EXPECT_EQ(base::fs::file_status(path).value().mode & 0777, 0600u);
    }
    EXPECT_EQ(files_in(dir.path()), 1u) << "the temporary copy goes with its Normalized";
  }
}

TEST(Normalize, WhatIsNotPlainPcm16IsSentUnchanged) {
  struct Case {
    const char* name;
    std::string (*bytes)();
    // Added to the true length: 1 makes the manifest claim one byte more than the file has.
    std::int64_t manifest_delta = 0;
  };
  const Case cases[] = {
      {"24-bit", [] { return wav({.bits = 24}, 100); }},
      {"float", [] { return wav({.tag = 3}, 100); }},
      {"48 channels", [] { return wav({.channels = 48}, 100); }},
      {"all-ones length without ds64", [] { return wav({.all_ones_without_ds64 = true}, 100); }},
      {"mp3", [] { return "ID3" + std::string(100, 'x'); }},
      {"size differs from manifest", [] { return wav({}, 100); }, 1},
  };
  for (const auto& c : cases) {
    base::testing::TempDir dir;
    auto audio = saved(dir / "audio", c.bytes());
    audio.metadata.byte_length = static_cast<std::uint64_t>(static_cast<std::int64_t>(audio.metadata.byte_length) + c.manifest_delta);
    auto copy = convert(audio);
    // A refusal is a value that holds no copy, not an error; the two checks keep these apart.
    ASSERT_TRUE(copy.has_value()) << c.name;
    EXPECT_FALSE(copy->has_value()) << c.name;
    // Only the source audio may remain.
    EXPECT_EQ(files_in(dir.path()), 1u) << c.name;
  }
}

TEST(Normalize, WritePcmStopsBeforePassingTheSizeLimit) {
  base::testing::TempDir dir;
  auto file = base::fs::File::create_private(dir / "out.pcm").value();
  std::vector<std::int16_t> samples(30'000, 0x0102);
  // Presetting the counter avoids writing 256 MiB. It leaves room for 55,000 bytes: the first
  // piece takes 49,152, and the 5,848 left are too few for the other 5,424 samples, which need
  // 10,848.
  std::uint64_t written = kMaxBytes - 55'000;
  auto r = write_pcm(file, samples, written);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Normalized PCM exceeds supported size.");
  // The first piece of 24,576 samples fitted; the second did not and wrote nothing.
  EXPECT_EQ(written, kMaxBytes - 55'000 + 24'576 * 2);
  EXPECT_EQ(file.size().value(), 24'576u * 2);
}

TEST(Normalize, RemoveStaleTakesOnlyCrashLeftovers) {
  base::testing::TempDir dir;
  const auto recordings = dir / "recordings";
  const auto folder = recordings / "0b6f2c9e-2f4a-4a43-9a7e-0b2f5d7f1c11";
  ASSERT_TRUE(base::fs::make_private_dir(folder).has_value());
  const std::string stale = ".cloud-" + base::Uuid::v4().to_string() + ".pcm";
  // One name fits the pattern. `.cloud-x.pcm` has the right prefix and suffix but no UUID between
  // them, so it must stay.
  for (const std::string& name : {stale, std::string("audio"), std::string("prepared.pcm"), std::string(".cloud-x.pcm")})
    ASSERT_TRUE(base::fs::write_file_atomically(folder / name, "x").has_value());
  EXPECT_EQ(remove_stale(recordings).value(), 1u);
  EXPECT_FALSE(base::fs::is_present(folder / stale).value());
  EXPECT_EQ(files_in(folder), 3u);
  // A recordings folder that does not exist counts as nothing to remove, not as a failure.
  EXPECT_EQ(remove_stale(dir / "missing").value(), 0u);
}

}  // namespace
}  // namespace providers::cloud::normalize

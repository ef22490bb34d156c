/*
 * Pins down the exact JSON text of records and stamps, the inputs their readers refuse, and the
 * byte layout of the 80-byte WAV header. The header tests read fields at fixed offsets and also
 * pass a full file through the WAV reader, so writer and reader are checked against each other.
 * Sizes around the 32-bit limit are tested on the header alone, without creating the audio.
 */
#include "apps/desktop/storage/recording.h"

#include <gtest/gtest.h>

#include "apps/desktop/storage/wav_header.h"
#include "dictation-audio/wav.h"

namespace storage {
namespace {

const base::Uuid kId = *base::Uuid::parse("0b5c2a52-6a4e-4f5e-9a53-1f2b3c4d5e6f");

TEST(RecordingJson, WritesKeysInOrderAndReadsBack) {
  Recording rec{kId, 17, "en", 1000, 192'080, "audio/wav", CaptureState::complete, 3, 48'000, 2};
  const std::string text = to_json(rec);
  EXPECT_EQ(text,
            R"({"id":"0b5c2a52-6a4e-4f5e-9a53-1f2b3c4d5e6f","created_at_ms":17,"input_language":"en",)"
            R"("duration_ms":1000,"byte_length":192080,"mime_type":"audio/wav","capture_state":"complete",)"
            R"("chunk_count":3,"sample_rate":48000,"channels":2})");
  EXPECT_EQ(recording_from_json(text), rec);
  // An empty optional leaves its key out of the text, and a missing key reads back as empty.
  rec.sample_rate.reset();
  rec.channels.reset();
  EXPECT_EQ(to_json(rec).find("sample_rate"), std::string::npos);
  EXPECT_EQ(recording_from_json(to_json(rec)), rec);
}

TEST(RecordingJson, ReaderRules) {
  // Held without braces so that a case can add further keys before closing the object.
  const std::string base =
      R"("id":"0b5c2a52-6a4e-4f5e-9a53-1f2b3c4d5e6f","created_at_ms":1,"input_language":"he",)"
      R"("duration_ms":0,"byte_length":0,"mime_type":"audio/wav","capture_state":"capturing","chunk_count":1)";
  EXPECT_TRUE(recording_from_json("{" + base + R"(,"extra":{"x":[1]}})"));
  std::string bad_state = "{" + base + "}";
  bad_state.replace(bad_state.find("capturing"), 9, "paused");
  struct Case {
    std::string text;
    std::string why;  // a distinctive part of the refusal
  };
  // Each case breaks one rule. A repeated key is refused even when the key is unknown, and 70000
  // doesn't fit the 16-bit channel count. The NUL is added as a one-character string because
  // inside a plain literal it would end the text.
  const Case refused[] = {
      {"{" + base + R"(,"chunk_count":2})", "duplicate field `chunk_count`"},
      {"{" + base + R"(,"extra":1,"extra":2})", "duplicate field `extra`"},
      {R"({"id":"0b5c2a52-6a4e-4f5e-9a53-1f2b3c4d5e6f"})", "missing field `created_at_ms`"},
      {"{" + base + R"(,"channels":70000})", "channels: invalid value: integer `70000`, expected u16"},
      {bad_state, "capture_state: unknown variant `paused`"},
      {"[]", "invalid length 0, expected struct Recording"},
      {"{" + base + "}" + std::string(1, '\0') + "{}", "trailing characters"},
      {"\xEF\xBB\xBF{" + base + "}", "unexpected byte order mark"},
  };
  for (const auto& c : refused) {
    auto r = recording_from_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().find(c.why), std::string::npos) << c.text << " -> " << r.error();
  }

  EXPECT_EQ(stamp_from_json(R"({"source_bytes":80,"pcm_bytes":0,"complete":false,"x":1})"),
            (PreparedStamp{80, 0, false}));
  // Column 33 is the closing brace, where the reader can first tell that the key is absent.
  EXPECT_EQ(stamp_from_json(R"({"source_bytes":80,"pcm_bytes":0})").error(), "missing field `complete` at line 1 column 33");
  EXPECT_EQ(to_json(PreparedStamp{80, 4, true}), R"({"source_bytes":80,"pcm_bytes":4,"complete":true})");
}

// Reads a little-endian number from its highest byte down: 00 EE 02 00 gives 0x2EE00, which is
// 192,000.
std::uint64_t le(const std::array<std::uint8_t, 80>& h, int at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | h[at + i];
  return v;
}
std::string id_at(const std::array<std::uint8_t, 80>& h, int at) {
  return std::string(reinterpret_cast<const char*>(h.data() + at), 4);
}

TEST(WavHeader, OneSecondOfStereoIsReadableRiff) {
  const auto h = wav_header(192'000, 48'000, 2).value();
  EXPECT_EQ(id_at(h, 0), "RIFF");
  // The RIFF size leaves out its own id and size field: 192,080 - 8 = 192,072.
  EXPECT_EQ(le(h, 4, 4), 192'072u);
  EXPECT_EQ(id_at(h, 12), "JUNK");
  EXPECT_EQ(le(h, 20, 8), 192'072u);
  EXPECT_EQ(le(h, 28, 8), 192'000u);
  // Frames, not samples: 192,000 bytes at 4 bytes per stereo frame.
  EXPECT_EQ(le(h, 36, 8), 48'000u);
  EXPECT_EQ(le(h, 64, 4), 192'000u);
  EXPECT_EQ(le(h, 68, 2), 4u);
  EXPECT_EQ(le(h, 76, 4), 192'000u);
  std::vector<std::uint8_t> file(h.begin(), h.end());
  // Filler brings the file to the length its header announces.
  file.resize(80 + 192'000, 1);
  auto pcm = dictation_audio::wav_pcm16(file);
  ASSERT_TRUE(pcm.has_value()) << pcm.error();
  EXPECT_EQ(pcm->data.size(), 192'000u);
  EXPECT_EQ(pcm->channels, 2);
}

TEST(WavHeader, RefusesAFormatWithoutChannels) {
  // The frame count divides by the channel count.
  auto h = wav_header(192'000, 48'000, 0);
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error(), "Missing channels.");
  std::array<std::uint8_t, 80> buffer{};
  auto written = write_header(std::span(buffer), 192'000, 48'000, 0);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Missing channels.");
  // A refusal must leave the caller's buffer untouched.
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 80>{}));
}

TEST(WavHeader, SwitchesToRf64InPlacePastFourGibibytes) {
  const std::uint64_t largest_riff = 4'294'967'222;  // D + 72 = 0xFFFFFFFE
  const auto riff = wav_header(largest_riff, 16'000, 1).value();
  EXPECT_EQ(id_at(riff, 0), "RIFF");
  EXPECT_EQ(le(riff, 4, 4), 0xFFFF'FFFEu);
  EXPECT_EQ(le(riff, 76, 4), largest_riff);
  // One more 16-bit sample brings the RIFF size to 4,294,967,296, one more than 32 bits can hold.
  // The 32-bit sizes then become all ones, and the real values stand in the 64-bit fields of the
  // ds64 chunk, which takes the place of JUNK.
  const auto rf64 = wav_header(largest_riff + 2, 16'000, 1).value();
  EXPECT_EQ(id_at(rf64, 0), "RF64");
  EXPECT_EQ(id_at(rf64, 12), "ds64");
  EXPECT_EQ(le(rf64, 4, 4), 0xFFFF'FFFFu);
  EXPECT_EQ(le(rf64, 76, 4), 0xFFFF'FFFFu);
  EXPECT_EQ(le(rf64, 20, 8), largest_riff + 2 + 72);
  EXPECT_EQ(le(rf64, 28, 8), largest_riff + 2);
  EXPECT_EQ(le(rf64, 36, 8), (largest_riff + 2) / 2);
  // Only the form fields change; format and layout stay put.
  for (int i = 48; i < 76; ++i) EXPECT_EQ(riff[i], rf64[i]) << i;
}

}  // namespace
}  // namespace storage

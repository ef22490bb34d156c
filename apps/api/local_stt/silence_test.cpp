/*
 * Pins down silence trimming from the table of figures, through the scanner that turns frames into
 * removable byte ranges, to the in-memory pass and the copy on disk. The clips are synthetic, and
 * a detector with one fixed answer replaces the real one, so level, pitch and that answer decide
 * how a frame counts. Byte figures follow from 16 kHz PCM16: 512 bytes are a 16 ms frame, 32 bytes
 * a millisecond. Taking an entry's figures removes them, so a second look needs a new recording.
 */
#include "apps/api/local_stt/silence.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(Silence, TakeReturnsTheRecordedFiguresOnce) {
  local_stt::silence::Table table;
  auto id = base::Uuid::v4();
  // At 32 bytes per millisecond, 96,031 bytes are 3,000 ms and 31 bytes over, one short of the
  // next millisecond, so rounding up would show.
  table.record(id, 32'000 * 3 + 31, 32'000, std::chrono::milliseconds(12));
  auto p = table.take(id);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->input_bytes, 96'031u);
  EXPECT_EQ(p->output_bytes, 32'000u);
  EXPECT_EQ(p->input_ms, 3000u);  // remainder dropped
  EXPECT_EQ(p->output_ms, 1000u);
  EXPECT_EQ(p->removed_ms, 2000u);
  EXPECT_EQ(p->preparation_ms, 12u);
  EXPECT_FALSE(table.take(id).has_value());
}

TEST(Silence, TablesAreIndependent) {
  local_stt::silence::Table a, b;
  auto id = base::Uuid::v4();
  a.record(id, 64, 32, std::chrono::milliseconds(1));
  EXPECT_FALSE(b.take(id).has_value());
  EXPECT_TRUE(a.take(id).has_value());
}

TEST(Silence, GrownAudioRemovesNothing) {
  local_stt::silence::Table table;
  auto id = base::Uuid::v4();
  // Output larger than input would wrap around in an unsigned subtraction; the removed time must
  // stop at 0.
  table.record(id, 100, 200, std::chrono::milliseconds(0));
  EXPECT_EQ(table.take(id)->removed_ms, 0u);
}

}  // namespace

#include "apps/api/local_stt/speech/detector_fake.h"
#include "apps/api/local_stt/testing/latency_recorder.h"
#include "apps/api/local_stt/testing/pcm_synth.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace {

using local_stt::Range;
using local_stt::speech::constant_detectors;
using namespace local_stt::testing;
namespace silence = local_stt::silence;

// Makes a new table on every call, so one case's figures cannot show up in another. The detector
// answers p for loud frames too.
silence::Context quiet_context(float p = 0.0f) {
  return {std::make_shared<silence::Table>(), {}, constant_detectors(p)};
}

std::vector<Range> scan(const std::string& pcm, float p = 0.0f) {
  silence::Scanner scanner(constant_detectors(p)());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
  // Pushes whole frames only; up to 511 bytes at the end stay unscanned.
  for (std::size_t at = 0; at + 512 <= pcm.size(); at += 512)
    scanner.push(std::span<const std::uint8_t, 512>(bytes + at, 512));
  return std::move(scanner).finish();
}

TEST(SilenceTable, SixtyFifthRecordingEmptiesTheTableButAKnownOneReplaces) {
  silence::Table table;
  std::vector<base::Uuid> ids;
  for (int i = 0; i < 64; ++i) {
    ids.push_back(base::Uuid::v4());
    table.record(ids.back(), 64, 32, std::chrono::milliseconds(1));
  }
  // The table is full at 64, but this id is already in it, so its entry is overwritten and no
  // other is lost.
  table.record(ids.front(), 640, 320, std::chrono::milliseconds(2));
  EXPECT_EQ(table.size(), 64u);
  EXPECT_EQ(table.take(ids.front())->input_bytes, 640u);
  // The take above left 63 entries; without refilling to 64 the newcomer would simply fit.
  table.record(ids.front(), 64, 32, std::chrono::milliseconds(1));

  const auto newcomer = base::Uuid::v4();
  table.record(newcomer, 64, 32, std::chrono::milliseconds(1));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.take(newcomer).has_value());
  table.record(newcomer, 64, 32, std::chrono::milliseconds(1));
  table.clear(newcomer);
  EXPECT_FALSE(table.take(newcomer).has_value());
}

// Quiet runs between loud frames: 312 frames (just under 5 s) stay whole; 313 lose all but half a
// second at each end.
TEST(SilenceScanner, ShortestRemovableRunIs313Frames) {
  struct Case {
    std::size_t quiet_frames;
    std::vector<Range> ranges;
  };
  const std::uint64_t run = 10 * 512;
  // 313 frames are 160,256 bytes, just over the 160,000 of 5 s. That run spans 5,120 to 165,376,
  // so the range is 21,120 to 149,376. The empty result for 312 also shows that loud frames end a
  // run by level alone, since the detector answers 0 for them.
  for (const auto& c : {Case{312, {}}, Case{313, {{run + 16'000, run + 313 * 512 - 16'000}}}}) {
    const auto pcm = loud(10 * kFrameSamples) + hush(c.quiet_frames * kFrameSamples) + loud(10 * kFrameSamples);
    EXPECT_EQ(scan(pcm), c.ranges) << c.quiet_frames;
  }
  EXPECT_EQ(scan(loud(10 * kFrameSamples) + hush(313 * kFrameSamples) + loud(10 * kFrameSamples))[0].size(), 128'256u);
}

TEST(SilenceScanner, FrameClassification) {
  struct Case {
    const char* what;
    std::string quiet_part;
    float p;
    bool removed;
  };
  // 400 frames are 6.4 s, well past the 313 needed, so classification alone decides whether
  // anything is removed.
  const std::size_t n = 400 * kFrameSamples;
  // Uniform noise of amplitude 60 has an RMS of about 35, just above the level bound. The
  // probability bound itself counts as speech, and a NaN answer keeps the audio.
  const Case cases[] = {
      {"room noise, unlikely speech", hush(n), 0.0f, true},
      {"room noise, likely speech", hush(n), 0.9f, false},
      {"room noise, detector just below its bound", hush(n), 0.19f, true},
      {"room noise, detector at its bound", hush(n), 0.2f, false},
      {"digital silence, even with likely speech", zeros(n), 1.0f, true},
      {"level above 32 RMS", noise(n, 60), 0.0f, false},
      // RMS 28: below the level bound, but a steady pitch is a voice.
      {"quiet 200 Hz tone", tone(n, 200, 40), 0.0f, false},
      {"detector gives NaN", hush(n), std::nanf(""), false},
  };
  for (const auto& c : cases) {
    const auto pcm = loud(10 * kFrameSamples) + c.quiet_part + loud(10 * kFrameSamples);
    EXPECT_EQ(!scan(pcm, c.p).empty(), c.removed) << c.what;
  }
}

TEST(SilenceScanner, QuietEndIsMeasuredToTheLastWholeFrame) {
  const auto pcm = loud(10 * kFrameSamples) + hush(400 * kFrameSamples) + hush(50, 3);  // 100 unscanned bytes
  const auto ranges = scan(pcm);
  ASSERT_EQ(ranges.size(), 1u);
  // The quiet run ends with frame 410 at byte 209,920, not at the clip's end 100 bytes later,
  // which gives 21,120 to 193,920.
  EXPECT_EQ(ranges[0], (Range{10 * 512 + 16'000, 410 * 512 - 16'000}));

  auto context = quiet_context();
  const auto id = base::Uuid::v4();
  const auto out = silence::prepare(context, id, pcm);
  EXPECT_EQ(out.size(), pcm.size() - ranges[0].size());
  // What stays is the head, then the last 16,000 scanned bytes and the unscanned tail.
  EXPECT_EQ(out.substr(0, ranges[0].start), pcm.substr(0, ranges[0].start));
  EXPECT_EQ(out.substr(ranges[0].start), pcm.substr(ranges[0].end));
  EXPECT_EQ(context.table->take(id)->output_bytes, out.size());
}

TEST(SilencePrepare, ShortAndOddInputComesBackUnchangedAndMeasured) {
  // The first clip is 400 bytes, less than one frame. The second is far from short, but its extra
  // byte leaves half a sample.
  for (const auto& pcm : {hush(200), zeros(400 * kFrameSamples) + std::string(1, '\x01')}) {
    auto context = quiet_context();
    const auto id = base::Uuid::v4();
    EXPECT_EQ(silence::prepare(context, id, pcm), pcm);
    const auto m = context.table->take(id);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->input_bytes, pcm.size());
    EXPECT_EQ(m->output_bytes, pcm.size());
  }
}

// Gives each test its own folder for one saved recording and counts the entries there, so a
// leftover temporary shows up.
class PreparedCopyTest : public ::testing::Test {
 protected:
  silence::PreparedSource write(const std::string& pcm) {
    const auto path = dir_ / "prepared.pcm";
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << pcm;
    return {base::Uuid::v4(), path, pcm.size()};
  }
  std::size_t files() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()), {}));
  }
  base::testing::TempDir dir_;
};

TEST_F(PreparedCopyTest, TrimsIntoATemporaryFileThatGoesWithTheCopy) {
  const auto pcm = loud(20 * kFrameSamples) + hush(600 * kFrameSamples) + loud(20 * kFrameSamples) + hush(3);
  auto source = write(pcm);
  auto context = quiet_context();
  LatencyRecorder recorder;
  context.latency = recorder.hooks();
  // The in-memory pass is the reference. Its separate context keeps its figures out of the table
  // and recorder checked below.
  const auto expected = silence::prepare(quiet_context(), source.recording_id, pcm);
  ASSERT_LT(expected.size(), pcm.size());

  // Declared outside the block so the path can still be checked once the copy is destroyed.
  std::filesystem::path temporary;
  {
    auto copy = silence::prepared_copy(context, source);
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    ASSERT_TRUE(copy->temporary().has_value());
    temporary = *copy->temporary();
    EXPECT_EQ(temporary.parent_path(), source.path.parent_path());
    EXPECT_TRUE(temporary.filename().string().starts_with(".inference-"));
    EXPECT_EQ(copy->source().path, temporary);
    EXPECT_EQ(copy->source().length, expected.size());
    EXPECT_EQ(base::fs::read_file(temporary).value(), expected);
    // The mask drops the set-id and sticky bits before comparing.
    EXPECT_EQ(std::filesystem::status(temporary).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto m = context.table->take(source.recording_id);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->output_bytes, expected.size());
    // 327,686 bytes in and 52,486 out leave 275,200 removed, or 8,600 ms. The detail is compared
    // as JSON text, so a quoted string would not match.
    EXPECT_EQ(recorder.detail("silence_removed_ms"), std::to_string((pcm.size() - expected.size()) / 32));
    EXPECT_EQ(recorder.detail("silence_output_bytes"), std::to_string(expected.size()));
  }
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(files(), 1u);
}

TEST_F(PreparedCopyTest, NothingRemovableKeepsTheSourceWithoutATemporary) {
  auto source = write(loud(100 * kFrameSamples));
  auto copy = silence::prepared_copy(quiet_context(), source);
  ASSERT_TRUE(copy.has_value());
  EXPECT_FALSE(copy->temporary().has_value());
  EXPECT_EQ(copy->source().path, source.path);
  EXPECT_EQ(files(), 1u);
}

TEST_F(PreparedCopyTest, BadSourcesFailAsUnreadableAndRecordNothing) {
  const auto pcm = loud(20 * kFrameSamples) + hush(600 * kFrameSamples);
  const auto good = write(pcm);
  struct Case {
    const char* what;
    silence::PreparedSource source;
  };
  // Taking 1 off makes the length odd; taking 2 off keeps it even, so only a comparison with the
  // file can refuse it.
  const Case cases[] = {
      {"length 0", {good.recording_id, good.path, 0}},
      {"odd length", {good.recording_id, good.path, pcm.size() - 1}},
      {"length differs from the file", {good.recording_id, good.path, pcm.size() - 2}},
      {"missing file", {good.recording_id, dir_ / "gone.pcm", pcm.size()}},
  };
  for (const auto& c : cases) {
    auto context = quiet_context();
    auto copy = silence::prepared_copy(context, c.source);
    ASSERT_FALSE(copy.has_value()) << c.what;
    EXPECT_EQ(copy.error(), transcription::failure(transcription::ErrorCode::audio_not_saved,
                                                   "Saved audio is missing or unreadable.", transcription::Retry::no))
        << c.what;
    EXPECT_EQ(context.table->size(), 0u) << c.what;
  }
  EXPECT_EQ(files(), 1u);
}

}  // namespace

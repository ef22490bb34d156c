/*
 * Runs journals against real files in a temporary folder and checks the audio, the record, the
 * stamp and the prepared copy after each stage. Most journals come from Store::create, which has
 * already committed once, so chunk counts start at 1. One test builds its journal by hand to give
 * the copy a device that refuses writes. Results are read back through the store in live mode,
 * which leaves a capturing record unrepaired.
 */
#include "apps/desktop/storage/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "apps/desktop/storage/store.h"
#include "base/fs/file.h"
#include "base/testing/temp_dir.h"
#include "base/fs/read.h"
#include "base/log/log.h"
#include "dictation-audio/wav.h"

namespace storage {
namespace {

// A failed read gives a marker text, so a missing file shows up in the failed expectation.
std::string read(const std::filesystem::path& p) { return base::fs::read_file(p).value_or("<missing>"); }

// Reverses the journal's low-byte-first encoding; an odd last byte would be ignored.
std::vector<std::int16_t> samples_of(std::string_view bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
  }
  return out;
}

// Values stay within -10,000 to 9,999. The subtraction wraps in unsigned arithmetic and the cast
// to 16 bits brings the negative value back: sample 0 is -10,000, sample 1 is -9,963.
std::vector<std::int16_t> ramp(std::size_t n) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((i * 37) % 20'000 - 10'000);
  return s;
}

class JournalTest : public ::testing::Test {
 protected:
  Journal create(std::uint32_t rate, std::uint16_t channels) {
    auto journal = store.create(id, "en", rate, channels);
    EXPECT_TRUE(journal.has_value()) << journal.error();
    return std::move(*journal);
  }
  std::filesystem::path file(const char* name) const { return store.path(id) / name; }

  // Declared before the store, whose initializer needs the folder's path; it is also destroyed
  // after the store.
  base::testing::TempDir folder;
  Store store = *Store::open(folder.path() / "native-recordings", base::system_clock());
  base::Uuid id = base::Uuid::v4();
};

TEST_F(JournalTest, StopBeforeAnySample) {
  Journal journal = create(48'000, 2);
  ASSERT_TRUE(journal.finish(Ending::complete).has_value());
  const auto rec = *store.get(id, Read::live).value();
  EXPECT_EQ(rec.byte_length, 0u);
  EXPECT_EQ(rec.duration_ms, 0u);
  // One commit from create and one from finish.
  EXPECT_EQ(rec.chunk_count, 2u);
  EXPECT_EQ(rec.capture_state, CaptureState::complete);
  EXPECT_EQ(read(file("audio.wav")).size(), 80u);
  // The stamp counts the 80 header bytes while the record says 0 for no data, so the two don't
  // match and the store offers no copy.
  EXPECT_EQ(stamp_from_json(read(file("prepared.json"))), (PreparedStamp{80, 0, true}));
  EXPECT_FALSE(store.prepared(id, rec));
}

TEST_F(JournalTest, OneSecondOfStereoWithPreparedCopy) {
  Journal journal = create(48'000, 2);
  // 96,000 samples are 48,000 stereo frames, one second; 960 at a time makes 100 appends of 10 ms.
  const auto audio = ramp(96'000);
  for (std::size_t at = 0; at < audio.size(); at += 960) {
    ASSERT_TRUE(journal.append(std::span(audio).subspan(at, 960)).has_value());
  }
  ASSERT_TRUE(journal.commit().has_value());
  auto mid = *store.get(id, Read::live).value();
  EXPECT_EQ(mid.capture_state, CaptureState::capturing);
  EXPECT_EQ(mid.byte_length, 192'080u);
  // While capturing, a stamp that matches the last commit is usable.
  auto live = store.prepared(id, mid);
  ASSERT_TRUE(live);
  EXPECT_GT(live->second, 0u);
  EXPECT_LT(live->second, 32'000u);  // the filter's lookahead is still pending

  ASSERT_TRUE(journal.finish(Ending::complete).has_value());
  const auto rec = *store.get(id, Read::live).value();
  EXPECT_EQ(rec.byte_length, 192'080u);
  EXPECT_EQ(rec.duration_ms, 1000u);
  // Create, the commit in the middle and finish. The last adds no audio, so the length stays at
  // 192,080.
  EXPECT_EQ(rec.chunk_count, 3u);

  const std::string wav = read(file("audio.wav"));
  auto pcm = dictation_audio::wav_pcm16(std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
  ASSERT_TRUE(pcm.has_value()) << pcm.error();
  EXPECT_EQ(pcm->rate, 48'000u);
  EXPECT_EQ(samples_of(std::string_view(reinterpret_cast<const char*>(pcm->data.data()), pcm->data.size())), audio);

  // The prepared copy is the resampled audio, whole and flushed.
  auto resampler = dictation_audio::Resampler::create(48'000, 2);
  std::vector<std::int16_t> expected;
  // The whole second goes in with one push here, while the journal pushed it in 100 pieces; equal
  // output shows that the split doesn't matter.
  ASSERT_TRUE(resampler->push(audio, expected).has_value());
  ASSERT_TRUE(resampler->finish(expected).has_value());
  EXPECT_EQ(samples_of(read(file("prepared.pcm"))), expected);
  auto prepared = store.prepared(id, rec);
  ASSERT_TRUE(prepared);
  // One second at 16 kHz mono is 16,000 samples of two bytes.
  EXPECT_EQ(prepared->second, 32'000u);
  EXPECT_EQ(store.snapshot_audio(id).value_or(""), wav);
}

TEST_F(JournalTest, PreviewCountsUncommittedSamples) {
  Journal journal = create(16'000, 1);
  EXPECT_FALSE(journal.preview());
  ASSERT_TRUE(journal.append(ramp(1'600)).has_value());
  auto preview = journal.preview();
  ASSERT_TRUE(preview);
  // 1,600 samples at 16,000 Hz last 100 ms and take 3,200 bytes, plus 80 for the header. The
  // journal's own record still shows the commit made by create.
  EXPECT_EQ(preview->record.duration_ms, 100u);
  EXPECT_EQ(preview->record.byte_length, 3'280u);
  EXPECT_EQ(preview->prepared_bytes, 3'200u);
  EXPECT_EQ(journal.record().byte_length, 0u);  // not committed
}

TEST_F(JournalTest, OddSampleCountIsKeptUntilRecovery) {
  Journal journal = create(44'100, 2);
  // Seven samples are three and a half stereo frames. Commit keeps all 14 bytes; Store::recover
  // would cut them to 12.
  ASSERT_TRUE(journal.append(ramp(7)).has_value());
  ASSERT_TRUE(journal.commit().has_value());
  EXPECT_EQ(read(file("audio.wav")).size(), 80u + 14u);
  EXPECT_EQ(store.get(id, Read::live).value()->byte_length, 94u);
}

TEST_F(JournalTest, HalfFrameAtFinishAbandonsOnlyThePreparedCopy) {
  Journal journal = create(48'000, 2);
  // 4,801 samples leave half a stereo frame, which costs the journal its copy. Finish must still
  // succeed and remove the stamp that create's commit wrote.
  ASSERT_TRUE(journal.append(ramp(4'801)).has_value());
  ASSERT_TRUE(journal.finish(Ending::complete).has_value());
  EXPECT_FALSE(std::filesystem::exists(file("prepared.json")));
  EXPECT_FALSE(journal.has_prepared());
  EXPECT_EQ(store.get(id, Read::live).value()->capture_state, CaptureState::complete);
}

TEST_F(JournalTest, FailingPreparedWriteDoesNotStopTheRecording) {
  const auto folder_path = store.path(id);
  std::filesystem::create_directory(folder_path);
  auto audio = base::fs::File::open(folder_path / "audio.wav", O_RDWR | O_CREAT | O_EXCL);
  auto full = base::fs::File::open("/dev/full", O_WRONLY);  // every write fails with ENOSPC
  ASSERT_TRUE(audio.has_value() && full.has_value());
  Recording rec{id, 1, "en", 0, 0, "audio/wav", CaptureState::capturing, 0, 16'000, 1};
  // Built directly because Store::create opens its own prepared.pcm and leaves no way to pass in
  // the full device.
  Journal journal(folder_path, rec, std::move(*audio),
                  PreparedJournal(*dictation_audio::Resampler::create(16'000, 1), std::move(*full)));
  // With no samples yet, nothing is written to the full device, so this commit leaves a stamp for
  // the later failure to remove.
  ASSERT_TRUE(journal.commit().has_value());
  EXPECT_TRUE(std::filesystem::exists(folder_path / "prepared.json"));
  std::vector<std::string> logged;
  {
    base::log::ScopedSink sink([&](base::log::Level, std::string_view line) { logged.emplace_back(line); });
    ASSERT_TRUE(journal.append(ramp(160)).has_value());
  }
  // The recording goes on without the copy, so only the log can tell why the copy was dropped.
  EXPECT_EQ(logged, std::vector<std::string>{
                        "recording storage failed: write /dev/full: No space left on device (errno 28)"});
  EXPECT_FALSE(journal.has_prepared());
  EXPECT_FALSE(std::filesystem::exists(folder_path / "prepared.json"));
  ASSERT_TRUE(journal.append(ramp(160)).has_value());
  ASSERT_TRUE(journal.commit().has_value());
  ASSERT_TRUE(journal.finish(Ending::complete).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder_path / "prepared.json"));
  // Both appends of 160 samples count, the one that lost the copy included: 320 samples are 640
  // bytes.
  EXPECT_EQ(store.get(id, Read::live).value()->byte_length, 80u + 640u);
}

}  // namespace
}  // namespace storage

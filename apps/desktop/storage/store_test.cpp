/*
 * Runs the recording store against real files in a temporary folder. The fixture opens a store,
 * and its helpers plant the folder of a crashed capture, overwrite its record and read back its
 * audio header, which is compared with what wav_header builds. The tests set record and file sizes
 * independently, then check both what the store returns and what is left on disk. The last test
 * needs no store and checks atomic_json when its write cannot finish.
 */
#include "apps/desktop/storage/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "apps/desktop/storage/atomic_json.h"
#include "apps/desktop/storage/wav_header.h"
#include "base/fs/file.h"
#include "base/testing/temp_dir.h"
#include "base/fs/read.h"

namespace storage {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  // A folder as a crashed capture leaves it: a record still "capturing" and
  // an audio.wav of `audio_size` bytes.
  base::Uuid stale(std::uint64_t audio_size, std::uint16_t channels, std::uint64_t created = 1) {
    // The record claims zero length and four chunks whatever `audio_size` is, so a length seen
    // after a repair must come from the file, while the chunk count must come from the record.
    const base::Uuid id = base::Uuid::v4();
    std::filesystem::create_directory(store.path(id));
    Recording rec{id, created, "mixed", 0, 0, "audio/wav", CaptureState::capturing, 4, 16'000, channels};
    write(id, rec);
    // resize_file needs an existing file, so an empty one is created first. Growing it fills it
    // with zeros, so it has no valid header until something writes one.
    std::ofstream(store.path(id) / "audio.wav").flush();
    std::filesystem::resize_file(store.path(id) / "audio.wav", audio_size);
    return id;
  }
  // Returns void because ASSERT_TRUE can only be used in such a function; a failure leaves this
  // helper but not its caller.
  void write(const base::Uuid& id, const Recording& rec) {
    ASSERT_TRUE(atomic_json(store.path(id) / "recording.json", to_json(rec)).has_value());
  }
  std::string header_of(const base::Uuid& id) {
    // Starts as 80 zero bytes, so a file shorter than the header yields a zero-padded string and
    // the comparison fails cleanly.
    std::string h(80, '\0');
    std::ifstream(store.path(id) / "audio.wav", std::ios::binary).read(h.data(), 80);
    return h;
  }
  static std::string header(std::uint64_t d, std::uint32_t rate, std::uint16_t channels) {
    const auto h = wav_header(d, rate, channels).value();
    return std::string(h.begin(), h.end());
  }

  // Must stay declared before `store`, whose initializer uses its path; the reverse order of
  // destruction also keeps the folder until the store is gone.
  base::testing::TempDir folder;
  Store store = *Store::open(folder.path() / "Data" / "native-recordings", base::system_clock());
};

TEST_F(StoreTest, OpenMakesRootPrivate) {
  struct stat st {};
  ASSERT_EQ(::stat(store.root().c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StoreTest, CreateValidatesConfiguration) {
  // Each row breaks one rule: the language match is case-sensitive and exact, and neither rate nor
  // channels may be zero.
  const std::tuple<const char*, std::uint32_t, std::uint16_t> bad[] = {
      {"EN", 48'000, 1}, {"english", 48'000, 1}, {"en", 0, 1}, {"en", 48'000, 0}};
  for (auto [language, rate, channels] : bad) {
    const auto id = base::Uuid::v4();
    auto r = store.create(id, language, rate, channels);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Invalid recording configuration.");
    // A refused configuration must leave no folder, so validation has to come before any write.
    EXPECT_FALSE(std::filesystem::exists(store.path(id)));
  }
  const auto id = base::Uuid::v4();
  ASSERT_TRUE(store.create(id, "he", 16'000, 1).has_value());
  // An id can be created once: a second call, even with the same settings, is refused as a disk
  // failure instead of reusing the folder.
  auto again = store.create(id, "he", 16'000, 1);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), kDiskFailure);
}

TEST_F(StoreTest, FormatsTheResamplerRefusesGetNoPreparedCopy) {
  // A rate of 4,000 Hz and a count of 33 channels each rule out the prepared copy, but creation
  // still succeeds and makes its first commit, hence one chunk.
  for (auto [rate, channels] : {std::pair<std::uint32_t, std::uint16_t>{4'000, 1}, {48'000, 33}}) {
    const auto id = base::Uuid::v4();
    auto journal = store.create(id, "en", rate, channels);
    ASSERT_TRUE(journal.has_value());
    EXPECT_FALSE(std::filesystem::exists(store.path(id) / "prepared.pcm"));
    EXPECT_FALSE(std::filesystem::exists(store.path(id) / "prepared.json"));
    EXPECT_EQ(store.get(id, Read::live).value()->chunk_count, 1u);
  }
}

TEST_F(StoreTest, RecoveryCutsToWholeFrames) {
  // Of the 1,001 bytes, 80 are header and 921 are audio. A stereo frame takes 4 bytes, so 230
  // frames (920 bytes) remain, the file becomes 1,000 bytes and the duration is 230 * 1000 /
  // 16,000 = 14 ms in whole numbers.
  const auto stereo = stale(1'001, 2);
  auto rec = store.get(stereo, Read::repair);
  ASSERT_TRUE(rec.has_value() && rec->has_value());
  EXPECT_EQ((*rec)->capture_state, CaptureState::interrupted);
  EXPECT_EQ((*rec)->byte_length, 1'000u);
  EXPECT_EQ((*rec)->duration_ms, 230u * 1000 / 16'000);
  EXPECT_EQ((*rec)->chunk_count, 4u);
  EXPECT_EQ(std::filesystem::file_size(store.path(stereo) / "audio.wav"), 1'000u);
  EXPECT_EQ(header_of(stereo), header(920, 16'000, 2));
  EXPECT_EQ(store.get(stereo, Read::live).value(), *rec);  // persisted

  // 50 bytes is less than a header: the repair brings the file up to 80 bytes and records a length
  // of 0, not 80, as there is no audio.
  const auto tiny = stale(50, 1);
  rec = store.get(tiny, Read::repair);
  ASSERT_TRUE(rec.has_value() && rec->has_value());
  EXPECT_EQ((*rec)->byte_length, 0u);
  EXPECT_EQ(std::filesystem::file_size(store.path(tiny) / "audio.wav"), 80u);

  // Live readers never touch a recording in progress.
  const auto live = stale(1'001, 2);
  EXPECT_EQ(store.get(live, Read::live).value()->capture_state, CaptureState::capturing);
  EXPECT_EQ(std::filesystem::file_size(store.path(live) / "audio.wav"), 1'001u);
}

// Past 4 GiB of data the header switches to RF64 in place (sparse file: no
// real 4 GiB is written).
TEST_F(StoreTest, RecoverySwitchesLargeAudioToRf64) {
  // Adding the 72 other bytes that the RIFF size counts gives exactly 2^32, the first value that
  // no longer fits in 32 bits. The extra byte in the file below is half a sample, which the repair
  // must cut.
  const std::uint64_t data = 4'294'967'224;  // one mono sample past the largest RIFF size
  const auto id = stale(80 + data + 1, 1);
  auto rec = store.get(id, Read::repair);
  ASSERT_TRUE(rec.has_value() && rec->has_value()) << (rec.has_value() ? "" : rec.error());
  EXPECT_EQ((*rec)->byte_length, 80 + data);
  const std::string h = header_of(id);
  EXPECT_EQ(h, header(data, 16'000, 1));
  EXPECT_EQ(h.substr(0, 4), "RF64");
  EXPECT_EQ(h.substr(12, 4), "ds64");
}

TEST_F(StoreTest, ListsNewestFirstAndResolvesCaptures) {
  // Creation times are out of order on purpose, so the expected order of 300 before 100 cannot
  // come from the order of creation.
  const auto older = stale(80, 1, 100);
  const auto newer = stale(80, 1, 300);
  const auto gone = stale(80, 1, 200);
  std::filesystem::create_directory(store.path(base::Uuid::v4()));  // no record
  std::filesystem::create_directory(store.root() / "not-a-uuid");
  std::ofstream(store.root() / "microphone.json") << "{}";
  std::vector<base::Uuid> asked;
  auto list = store.list_with_recovery([&](const base::Uuid& id) -> std::expected<std::optional<Recording>, std::string> {
    asked.push_back(id);
    // An empty answer leaves the recording out of the list without making the listing fail.
    if (id == gone) return std::optional<Recording>();
    return store.get(id, Read::repair);
  });
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, newer);
  EXPECT_EQ((*list)[1].id, older);
  EXPECT_EQ((*list)[0].capture_state, CaptureState::interrupted);
  // The resolver was asked about the three capturing records but not about the folder without one.
  // ids() looks at names alone, so it counts that folder too and gives 4.
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(store.ids()->size(), 4u);
}

TEST_F(StoreTest, SnapshotServesOnlyCommittedWholeFrames) {
  const auto id = stale(80, 2);
  auto snapshot_with = [&](std::uint64_t length, std::optional<std::uint32_t> rate,
                           std::optional<std::uint16_t> channels) {
    Recording rec = *store.get(id, Read::live).value();
    rec.byte_length = length;
    rec.sample_rate = rate;
    rec.channels = channels;
    write(id, rec);
    // The file always extends 8 bytes past the committed length, as if capture had gone on, so a
    // snapshot sized by the file instead of the record would be caught.
    std::filesystem::resize_file(store.path(id) / "audio.wav", std::max<std::uint64_t>(length, 80) + 8);
    return store.snapshot_audio(id);
  };
  const std::string too_much = "No committed preview audio, or preview exceeds 64 MiB.";
  // A length of 80 is a header without audio, and 67,108,865 is one byte over 64 MiB. The latter
  // is also an odd mono length, so the size check has to come before the frame check.
  EXPECT_EQ(snapshot_with(80, 16'000, 2).error(), too_much);
  EXPECT_EQ(snapshot_with(67'108'865, 16'000, 1).error(), too_much);
  EXPECT_EQ(snapshot_with(84, std::nullopt, 2).error(), "Missing sample rate.");
  EXPECT_EQ(snapshot_with(84, 16'000, std::nullopt).error(), "Missing channels.");
  EXPECT_EQ(snapshot_with(84, 16'000, 0).error(), "Missing channels.");
  // Two bytes of audio are half of a stereo frame.
  EXPECT_EQ(snapshot_with(82, 16'000, 2).error(), "Incomplete PCM frame.");
  EXPECT_EQ(store.snapshot_audio(base::Uuid::v4()).error(), "Recording not found.");

  // Exactly 64 MiB is still allowed, header included. The file itself begins with zeros, so the
  // expected header must have been built for the snapshot.
  auto largest = snapshot_with(67'108'864, 16'000, 2);
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->size(), 67'108'864u);
  EXPECT_EQ(largest->substr(0, 80), header(67'108'864 - 80, 16'000, 2));
}

TEST_F(StoreTest, PreparedCopyIsUsedOnlyWhenItsStampMatches) {
  const auto id = stale(80 + 64, 1);
  std::ofstream(store.path(id) / "prepared.pcm").write(std::string(32, 'x').data(), 32);
  Recording rec = *store.get(id, Read::live).value();
  // Changed only in memory: prepared() has to judge by the record it is handed, not by the one on
  // disk.
  rec.byte_length = 144;
  struct Case {
    PreparedStamp stamp;
    CaptureState state;
    bool usable;
  };
  // The stamp must name the record's length of 144 and a non-zero byte count that prepared.pcm can
  // supply; 31 is refused although the file holds 32 bytes. An unfinished stamp serves a capturing
  // record but not an interrupted one.
  const Case cases[] = {
      {{144, 32, false}, CaptureState::capturing, true},
      {{144, 32, true}, CaptureState::complete, true},
      {{144, 32, false}, CaptureState::interrupted, false},  // repaired after a crash
      {{144, 31, true}, CaptureState::complete, false},
      {{144, 0, true}, CaptureState::complete, false},
      {{80, 32, true}, CaptureState::complete, false},
      {{144, 34, true}, CaptureState::complete, false},  // file shorter than the stamp
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(atomic_json(store.path(id) / "prepared.json", to_json(c.stamp)).has_value());
    rec.capture_state = c.state;
    auto got = store.prepared(id, rec);
    EXPECT_EQ(got.has_value(), c.usable) << to_json(c.stamp) << " " << capture_state_text(c.state);
    if (got) {
      EXPECT_EQ(got->second, c.stamp.pcm_bytes);
    }
  }
  // The samples are still there, but without a stamp nothing vouches for them and they are not
  // offered.
  std::filesystem::remove(store.path(id) / "prepared.json");
  EXPECT_FALSE(store.prepared(id, rec));
}

TEST(AtomicJson, FailureLeavesNoTemporaryAndKeepsTarget) {
  base::testing::TempDir folder;
  const auto target = folder.path() / "state.json";
  ASSERT_TRUE(atomic_json(target, R"({"a":1})").has_value());
  EXPECT_EQ(base::fs::read_file(target).value(), R"({"a":1})");
  // A missing parent folder is an error; atomic_json does not create it.
  auto missing = atomic_json(folder.path() / "absent" / "state.json", "{}");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), kDiskFailure);
  // A folder where the target should be: the rename fails after the write.
  std::filesystem::create_directory(folder.path() / "dir.json");
  std::filesystem::create_directory(folder.path() / "dir.json" / "inside");
  EXPECT_FALSE(atomic_json(folder.path() / "dir.json", "{}").has_value());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) names.push_back(e.path().filename());
  // Directory iteration has no set order, so the names are sorted before comparing. A temporary
  // left by either failure would show up as an extra name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dir.json", "state.json"}));
  EXPECT_EQ(base::fs::read_file(target).value(), R"({"a":1})");
}

}  // namespace
}  // namespace storage

/*
 * Runs a recording store that lives in a directory tree against real files, from saving and
 * progress through deletion and listing to the cleanup done when a store is opened. The fixture
 * opens a store before each test, and the tests compare both the returned values and what is left
 * in a recording's final folder, `dir(id)`, and its unfinished one, `partial(id)`. Several tests
 * run their checks from inside the audio reader's last step, which places them in the middle of a
 * save on the same thread, with no sleeps or second thread. Error messages are compared word for
 * word, so rewording one in the store fails here.
 */
#include "apps/api/recordings/disk_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apps/api/recordings/audio_reader_fake.h"
#include "apps/api/recordings/test_support.h"
#include "base/json/codec.h"

namespace recordings::disk {
namespace {

using namespace recordings::testing;
using transcription::ErrorCode;
using transcription::Recording;

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fatal assertion matters: when SetUp fails fatally, GoogleTest skips the test body, so no
    // test goes on to use an empty `store_`.
    auto store = fx_.open();
    ASSERT_TRUE(store.has_value());
    store_ = *store;
  }

  // `at_end` runs after the reader has handed out `audio`, while the save is still waiting for
  // more. It either fails the read with a ReadError or fills the span and returns how many bytes
  // it added.
  Result<Recording> save(const transcription::RecordingMetadata& m, std::string audio,
                         AudioReaderFake::Step at_end = {}) {
    return store_->save(m, std::make_unique<AudioReaderFake>(std::move(audio), 10'000, std::move(at_end)));
  }
  bool partial_exists(const base::Uuid& id) { return stdfs::exists(store_->partial(id)); }

  StoreFixture fx_;
  // Declared after `fx_`, so it is destroyed first and the fixture's directory outlives this
  // reference to the store.
  std::shared_ptr<FileRecordingStore> store_;
};

// The edges sit around one full step. 65'536 bytes give a single extent with no empty one behind
// it, while 65'537 give {0, 0, 65'536} and then one byte at offset 65'536. No bytes give no
// extents.
TEST(Extents, SixtyFourKiBStepsWithTheRemainderLast) {
  EXPECT_TRUE(extents(0).empty());
  EXPECT_EQ(extents(100), (std::vector<AudioExtent>{{0, 0, 100}}));
  EXPECT_EQ(extents(65'536), (std::vector<AudioExtent>{{0, 0, 65'536}}));
  EXPECT_EQ(extents(65'537), (std::vector<AudioExtent>{{0, 0, 65'536}, {1, 65'536, 1}}));
  // The text is pinned because `extents.json` holds exactly this form, so renaming or reordering a
  // member changes the files on disk.
  EXPECT_EQ(base::json::to_text(extents(100)), R"([{"sequence":0,"byte_offset":0,"byte_length":100}])");
}

TEST_F(Store, MetadataRules) {
  struct Case {
    const char* what;
    std::function<void(transcription::RecordingMetadata&)> change;
    bool ok;
  };
  // Lengths are tried on both sides of the limit: "audio/" is 6 bytes, so 6 + 123 is 129 and
  // refused, while 6 + 2 for the two-byte character + 120 is 128 and accepted. The bytes C2 85 are
  // well-formed UTF-8 for a control character, whereas a lone C2 is a sequence cut short, so the
  // two cases reach different rules.
  const Case cases[] = {
      {"byte_length 0", [](auto& m) { m.byte_length = 0; }, false},
      {"one above the upload maximum", [](auto& m) { m.byte_length = 1'073'741'825; }, false},
      {"created_at_ms 2^53", [](auto& m) { m.created_at_ms = 9'007'199'254'740'992; }, false},
      {"duration_ms 2^53", [](auto& m) { m.duration_ms = 9'007'199'254'740'992; }, false},
      {"mime 'audio'", [](auto& m) { m.mime_type = "audio"; }, false},
      {"mime 'video/mp4'", [](auto& m) { m.mime_type = "video/mp4"; }, false},
      {"tab in mime", [](auto& m) { m.mime_type = "audio/x\tb"; }, false},
      {"C1 control in mime", [](auto& m) { m.mime_type = "audio/x\xC2\x85"; }, false},
      {"broken UTF-8 in mime", [](auto& m) { m.mime_type = "audio/x\xC2"; }, false},
      {"mime of 129 bytes", [](auto& m) { m.mime_type = "audio/" + std::string(123, 'a'); }, false},
      {"still capturing", [](auto& m) { m.capture_state = transcription::CaptureState::capturing; }, false},
      {"mime 'audio/x'", [](auto& m) { m.mime_type = "audio/x"; }, true},
      {"mime of 128 bytes with UTF-8", [](auto& m) { m.mime_type = "audio/\xC3\xA9" + std::string(120, 'a'); }, true},
      {"interrupted, at the maximum", [](auto& m) {
         m.capture_state = transcription::CaptureState::interrupted;
         // This is 2^30, the largest accepted length; the case above with one byte more is
         // refused.
         m.byte_length = 1'073'741'824;
       }, true},
  };
  for (const auto& c : cases) {
    // Fresh metadata for each case, so a change made by one case can't leak into the next.
    auto m = metadata(10);
    c.change(m);
    auto r = store_->validate_metadata(m);
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    // The refused cases share one code and one message, so the case name printed above is what
    // tells which rule broke.
    if (!r) {
      EXPECT_EQ(r.error().code, ErrorCode::invalid_request);
      EXPECT_EQ(r.error().message,
                "Upload requires nonempty completed/interrupted audio, a valid audio MIME and safe metadata within the "
                "configured byte limit.");
    }
  }
}

// 150'000 bytes cover two full extents and a remainder: 2 × 65'536 = 131'072, which leaves 18'928
// for the third.
TEST_F(Store, SaveCommitsExactlyTheDeclaredBytesInOneFolder) {
  auto m = metadata(150'000);
  auto audio = pattern(150'000);
  auto saved = save(m, audio);
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(saved->audio, transcription::AudioState{transcription::audio_state::Saved{}});
  EXPECT_EQ(base::fs::read_file(store_->dir(m.id) / "audio").value(), audio);
  // Comparing the file with the serialized return value shows that the caller was told exactly
  // what was stored.
  EXPECT_EQ(base::fs::read_file(store_->dir(m.id) / "recording.json").value(), base::json::to_text(*saved));
  EXPECT_EQ(base::fs::read_file(store_->dir(m.id) / "extents.json").value(), base::json::to_text(extents(150'000)));
  struct stat st{};
  ASSERT_EQ(::stat(store_->dir(m.id).c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: full access for the owner, none
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(partial_exists(m.id));
  EXPECT_EQ(store_->get(m.id).value(), *saved);
  // The disk space reserved for the save has to be given back by the time it returns, or later
  // saves would count it as still in use.
  EXPECT_EQ(fx_.reservations.live(), 0u);

  // Even the same bytes under the same id are refused here. A repeated save is not treated as a
  // retry, unlike `begin_upload`, which adopts a saved recording when its audio matches.
  auto again = save(m, audio);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, ErrorCode::idempotency_conflict);
  EXPECT_EQ(again.error().message, "This recording ID already exists; retained audio was not overwritten.");
}

TEST_F(Store, FailedSavesLeaveNoPartialFolder) {
  struct Case {
    const char* what;
    std::string audio;
    AudioReaderFake::Step at_end;
    ErrorCode code;
    const char* message;
  };
  // The metadata declares 1000 bytes in each case. The first two readers miss that by one byte
  // either way and have no last step; the other two deliver 500 bytes and then fail the read,
  // which keeps a stall and a broken connection apart by error code.
  const Case cases[] = {
      {"one byte more", pattern(1001), {}, ErrorCode::invalid_request,
       "Audio exceeds the declared byte length; upload was not committed."},
      {"one byte less", pattern(999), {}, ErrorCode::interrupted,
       "Upload is incomplete; retry uploading the retained browser recording."},
      {"sender stalls", pattern(500), [](auto) { return std::unexpected(ReadError::timed_out); },
       ErrorCode::provider_timeout, "Upload stopped making progress; retry from retained client audio."},
      {"sender breaks off", pattern(500), [](auto) { return std::unexpected(ReadError::failed); },
       ErrorCode::interrupted, "Upload was interrupted; retry uploading the retained browser recording."},
  };
  for (const auto& c : cases) {
    auto m = metadata(1000);
    auto r = save(m, c.audio, c.at_end);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().code, c.code) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
    EXPECT_FALSE(partial_exists(m.id)) << c.what;
    // The final folder is checked as well, since a failed save must not leave a folder there that
    // would make the id count as taken.
    EXPECT_FALSE(stdfs::exists(store_->dir(m.id))) << c.what;
    // Nothing is held back: the same id saves fine afterwards.
    EXPECT_TRUE(save(m, pattern(1000)).has_value()) << c.what;
  }
}

TEST_F(Store, AbandonedSaveReportsProgressWhileStreamingAndLeavesNothing) {
  auto m = metadata(100'000);
  // Stays empty if the reader's last step is not reached, which the assertion after the save turns
  // into a failure instead of a skipped check.
  std::optional<Recording> during;
  auto r = save(m, pattern(30'000), [&](auto) {
    // `get` is called on the thread that is inside `save`, so this also shows that progress can be
    // read while audio is streaming. 30'000 of the 100'000 declared bytes have arrived at this
    // point.
    during = store_->get(m.id).value();
    EXPECT_TRUE(partial_exists(m.id));
    return std::unexpected(ReadError::failed);
  });
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(during->audio, transcription::AudioState{transcription::audio_state::Uploading{30'000}});
  EXPECT_FALSE(partial_exists(m.id));
  // Once the save has failed, the id is unknown again, not a recording stuck at 30'000 bytes.
  auto gone = store_->get(m.id);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message, "Recording was not found.");
}

// A running save shuts out deletion, import and the start of a resumable upload, but not another
// save. A maintenance hold in turn shuts out saves. In each case the refusal comes back at once;
// waiting would hang this test, since it all happens on one thread.
TEST_F(Store, GateKeepsExclusiveWorkAndUploadsApart) {
  auto m = metadata(1000);
  auto other = metadata(10);
  auto source = fx_.data / "native.wav";
  ASSERT_TRUE(private_files::write_bytes(source, pattern(10)).has_value());
  auto r = save(m, pattern(500), [&](std::span<char> into) -> std::expected<std::size_t, ReadError> {
    auto deleted = store_->remove(other.id);
    EXPECT_EQ(deleted.error().message, "An upload is active; retry deletion later.");
    auto imported = store_->import_native(other, source, std::nullopt);
    EXPECT_EQ(imported.error().message, "An upload is active; retry importing retained native audio.");
    auto started = store_->begin_upload(other.id, resume::Identity{other, std::string(64, 'a')});
    EXPECT_EQ(started.error().message, "An upload is active; retry shortly.");
    // Saves run side by side; only the second one's own slot count limits them.
    EXPECT_TRUE(save(other, pattern(10)).has_value());
    // These 500 bytes bring the total to the declared 1000, so the outer save can still commit
    // after the refused calls made inside it.
    std::fill_n(into.data(), 500, 'x');
    return 500;
  });
  ASSERT_TRUE(r.has_value());

  // The hold must stay in a named variable: it lasts until the end of the test, and the save below
  // is refused because of it.
  auto hold = store_->try_maintenance();
  ASSERT_TRUE(hold.has_value());
  auto refused = save(metadata(10), pattern(10));
  EXPECT_EQ(refused.error().code, ErrorCode::rate_limited);
  EXPECT_EQ(refused.error().message, "History maintenance is active; retry upload.");
}

TEST_F(Store, SlotsBoundConcurrentSaves) {
  limits::Limits l;
  // With one device slot, the outer save takes it and the save nested in its reader finds none
  // left.
  l.device_upload_concurrency = 1;
  // A separate store in its own directory, because the limit goes in through the links when a
  // store is opened.
  auto store = FileRecordingStore::open_scoped(fx_.data / "one-slot", fx_.data, fx_.links(l), 1'000'000, {base::system_clock(), {}}).value();
  auto r = store->save(metadata(10), std::make_unique<AudioReaderFake>(pattern(5), 5, [&](std::span<char> into) {
    auto second = store->save(metadata(10), std::make_unique<AudioReaderFake>(pattern(10), 10));
    EXPECT_EQ(second.error().message, "Device upload slots are full; retry upload.");
    // 5 bytes from the pattern and 5 from here make the declared 10, so the outer save succeeds
    // although the inner one was refused.
    std::fill_n(into.data(), 5, 'y');
    return std::expected<std::size_t, ReadError>(5);
  }));
  EXPECT_TRUE(r.has_value());
}

// Progress is the smaller of the journal's offset and the size of the audio file. Offset 4096 with
// 8192 bytes on disk gives 4096, since the rest was not acknowledged; offset 8192 with 4096 on
// disk also gives 4096, since the rest is not there. Without a journal the file size counts, and
// an offset that is a string or negative gives 0.
TEST_F(Store, ProgressOfAPartialFolder) {
  struct Case {
    const char* journal;  // nullptr: none
    std::size_t on_disk;
    std::uint64_t received;
  };
  const Case cases[] = {
      {nullptr, 8192, 8192},
      {R"({"offset":4096})", 8192, 4096},
      {R"({"offset":8192})", 4096, 4096},
      {R"({"offset":"4096"})", 8192, 0},
      {R"({"offset":-1})", 8192, 0},
  };
  for (const auto& c : cases) {
    auto m = metadata(10'000);
    auto dir = store_->partial(m.id);
    ASSERT_TRUE(private_files::private_dir(dir).has_value());
    // The stored record says 0 received bytes, so the nonzero results below must come from the
    // journal and the audio file, not from this value.
    ASSERT_TRUE(private_files::write_json(dir / "recording.json", Recording{m, {}, transcription::audio_state::Uploading{0}}));
    ASSERT_TRUE(private_files::write_bytes(dir / "audio", pattern(c.on_disk)).has_value());
    if (c.journal) {
      ASSERT_TRUE(private_files::write_bytes(dir / "upload.json", c.journal).has_value());
    }
    EXPECT_EQ(store_->get(m.id).value().audio,
              transcription::AudioState{transcription::audio_state::Uploading{c.received}})
        << (c.journal ? c.journal : "no journal");
  }
}

// The prepared copy is used when `prepared.json` is a number that equals the size of
// `prepared.pcm`. Beyond that, 0 and 3 are refused although they match their files, and so is a
// missing or quoted number.
TEST_F(Store, PreparedCopyIsUsedOnlyWhenItsLengthChecksOut) {
  struct Case {
    const char* prepared_json;  // nullptr: no file
    std::size_t pcm;
    bool used;
  };
  const Case cases[] = {
      {"64", 64, true}, {"3", 3, false}, {"0", 0, false}, {"64", 62, false}, {nullptr, 64, false}, {"\"64\"", 64, false},
  };
  for (const auto& c : cases) {
    auto m = metadata(100);
    ASSERT_TRUE(save(m, pattern(100)).has_value());
    auto dir = store_->dir(m.id);
    ASSERT_TRUE(private_files::write_bytes(dir / "prepared.pcm", pattern(c.pcm)).has_value());
    if (c.prepared_json) {
      ASSERT_TRUE(private_files::write_bytes(dir / "prepared.json", c.prepared_json).has_value());
    }
    auto audio = store_->audio(m.id);
    // A prepared copy that fails the check is no error: the call still succeeds and offers the
    // original audio.
    ASSERT_TRUE(audio.has_value());
    EXPECT_EQ(audio->path, dir / "audio");
    EXPECT_EQ(audio->metadata, m);
    EXPECT_EQ(audio->prepared.has_value(), c.used) << (c.prepared_json ? c.prepared_json : "none");
    if (c.used) {
      EXPECT_EQ(audio->prepared->second, c.pcm);
    }
  }
}

// Deletion takes the audio and the prepared files but keeps the folder with its record and
// extents. An id that was not stored at all is reported as not found.
TEST_F(Store, DeleteKeepsTheRecordMarkedDeleted) {
  auto missing = store_->remove(base::Uuid::v4());
  EXPECT_EQ(missing.error().code, ErrorCode::recording_not_found);
  EXPECT_EQ(missing.error().message, "Recording was not found.");

  auto m = metadata(100);
  ASSERT_TRUE(save(m, pattern(100)).has_value());
  ASSERT_TRUE(private_files::write_bytes(store_->dir(m.id) / "prepared.pcm", pattern(4)).has_value());
  ASSERT_TRUE(private_files::write_bytes(store_->dir(m.id) / "prepared.json", "4").has_value());
  ASSERT_TRUE(store_->remove(m.id).has_value());
  for (auto name : {"audio", "prepared.pcm", "prepared.json"}) EXPECT_FALSE(stdfs::exists(store_->dir(m.id) / name));
  EXPECT_TRUE(stdfs::exists(store_->dir(m.id) / "extents.json"));
  EXPECT_EQ(store_->get(m.id).value().audio, transcription::AudioState{transcription::audio_state::Deleted{}});
  // The record can still be read, yet asking for its audio fails with a code of its own, so
  // callers can tell a deleted recording from an unknown one.
  auto audio = store_->audio(m.id);
  EXPECT_EQ(audio.error().code, ErrorCode::audio_not_saved);
  EXPECT_EQ(audio.error().message,
            "Audio is incomplete or explicitly deleted; upload retained audio before transcription.");
  // Deleting twice succeeds, so a client can repeat the request. The id remains taken, though: the
  // kept folder makes a new save fail just as it would for a live recording.
  EXPECT_TRUE(store_->remove(m.id).has_value());
  auto resave = save(m, pattern(100));
  EXPECT_EQ(resave.error().message, "This recording ID already exists; retained audio was not overwritten.");
}

// A record that cannot be read says nothing about the audio beside it: deletion by id still takes
// the audio and everything derived from it, and leaves the record as it was found.
TEST_F(Store, DeleteByIdTakesTheAudioOfAnUnreadableRecord) {
  auto saved = metadata(100);
  ASSERT_TRUE(save(saved, pattern(100)).has_value());
  ASSERT_TRUE(private_files::write_bytes(store_->dir(saved.id) / "prepared.pcm", pattern(4)).has_value());
  ASSERT_TRUE(private_files::write_bytes(store_->dir(saved.id) / "prepared.json", "4").has_value());
  // The record is damaged only after a normal save, so everything else in the folder is in order
  // and the failure can come from nothing but the record.
  ASSERT_TRUE(private_files::write_bytes(store_->dir(saved.id) / "recording.json", "{not json").has_value());
  auto uploading = metadata(100);
  ASSERT_TRUE(store_->begin_upload(uploading.id, resume::Identity{uploading, std::string(64, 'a')}).has_value());
  ASSERT_TRUE(private_files::write_bytes(store_->partial(uploading.id) / "recording.json", "[").has_value());

  auto removed = store_->remove(saved.id);
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  for (auto name : {"audio", "prepared.pcm", "prepared.json"}) EXPECT_FALSE(stdfs::exists(store_->dir(saved.id) / name));
  EXPECT_EQ(base::fs::read_file(store_->dir(saved.id) / "recording.json").value(), "{not json");
  // The damage stays visible: `get` reports a storage failure, not a missing or a deleted
  // recording.
  EXPECT_EQ(store_->get(saved.id).error().code, ErrorCode::storage_failed);
  EXPECT_TRUE(store_->remove(saved.id).has_value()) << "a second deletion finds nothing more to take";

  // For an unfinished upload with an unreadable record the whole partial folder goes, so the id is
  // unknown afterwards. With a readable record, a recording marked deleted takes its place, as the
  // next test shows.
  ASSERT_TRUE(store_->remove(uploading.id).has_value());
  EXPECT_FALSE(partial_exists(uploading.id));
  EXPECT_EQ(store_->get(uploading.id).error().code, ErrorCode::recording_not_found);
}

TEST_F(Store, DeleteOfAnUnfinishedUploadReplacesItsPartialFolder) {
  auto m = metadata(100);
  ASSERT_TRUE(store_->begin_upload(m.id, resume::Identity{m, std::string(64, 'a')}).has_value());
  ASSERT_TRUE(store_->remove(m.id).has_value());
  EXPECT_FALSE(partial_exists(m.id));
  // The result comes from a new folder under the final name: the partial one is gone, and the
  // record now says deleted.
  EXPECT_EQ(store_->get(m.id).value().audio, transcription::AudioState{transcription::audio_state::Deleted{}});
}

TEST_F(Store, ListIsNewestFirstAndSetsStrayFoldersAside) {
  auto a = metadata(10), b = metadata(10), c = metadata(10), deleted = metadata(10);
  // Creation times differ from the order of saving, so the expected b, c, a (300, 200, 100) can't
  // come from insertion order.
  a.created_at_ms = 100, b.created_at_ms = 300, c.created_at_ms = 200;
  for (auto* m : {&a, &b, &c, &deleted}) ASSERT_TRUE(save(*m, pattern(10)).has_value());
  // A deleted recording keeps its record on disk, so the list has to leave it out by its state.
  ASSERT_TRUE(store_->remove(deleted.id).has_value());
  ASSERT_TRUE(store_->begin_upload(base::Uuid::v4(), resume::Identity{metadata(10), std::string(64, 'a')}));
  // A folder named like a recording but holding none, a damaged record, and another spelling of
  // a saved id: none of them hides the recordings that are fine.
  ASSERT_TRUE(private_files::private_dir(fx_.root() / base::Uuid::v4().to_string()).has_value());
  auto damaged = base::Uuid::v4();
  ASSERT_TRUE(private_files::private_dir(fx_.root() / damaged.to_string()).has_value());
  ASSERT_TRUE(private_files::write_bytes(fx_.root() / damaged.to_string() / "recording.json", "{").has_value());
  auto upper = a.id.to_string();
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
  // The link leads to a good record under an upper-case name. If that spelling were accepted,
  // recording a would be listed twice.
  stdfs::create_directory_symlink(store_->dir(a.id), fx_.root() / upper);

  auto list = store_->list();
  ASSERT_TRUE(list.has_value());
  std::vector<base::Uuid> ids;
  for (const auto& r : *list) ids.push_back(r.metadata.id);
  // Comparing the whole vector checks the order and also that nothing extra or repeated was
  // listed.
  EXPECT_EQ(ids, (std::vector<base::Uuid>{b.id, c.id, a.id}));
}

// Opening a store removes a partial folder when three things hold: it is a directory, its name is
// a UUID followed by ".uploading", and it has no `upload.json`. Each of the other three entries
// breaks one of these conditions and must survive.
TEST_F(Store, OpeningRemovesOnlyAbandonedPartialFolders) {
  auto abandoned = store_->partial(base::Uuid::v4());
  auto resumable = store_->partial(base::Uuid::v4());
  auto not_ours = fx_.root() / "not-a-uuid.uploading";
  auto file = fx_.root() / (base::Uuid::v4().to_string() + ".uploading");
  for (const auto& d : {abandoned, resumable, not_ours}) ASSERT_TRUE(private_files::private_dir(d).has_value());
  // An empty object is enough: the journal's presence keeps the folder, not what it says.
  ASSERT_TRUE(private_files::write_bytes(resumable / "upload.json", "{}").has_value());
  ASSERT_TRUE(private_files::write_bytes(file, "x").has_value());
  // The cleanup happens during this second opening of the same root; the returned store itself is
  // not needed.
  ASSERT_TRUE(fx_.open().has_value());
  EXPECT_FALSE(stdfs::exists(abandoned));
  EXPECT_TRUE(stdfs::exists(resumable));
  EXPECT_TRUE(stdfs::exists(not_ours));
  EXPECT_TRUE(stdfs::exists(file));
}

}  // namespace
}  // namespace recordings::disk

/*
 * Follows resumable uploads through their whole life: start, chunks, finish, and the ways back
 * after expiry, a crash, a wrong digest or a lost answer. Tests pass each returned checkpoint on
 * to the next call, as a client would, and look at the journal and audio file on disk to see what
 * was really kept. A fake clock stands in for time, and a forked child that kills itself stands in
 * for a crash.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apps/api/recordings/audio_reader_fake.h"
#include "apps/api/recordings/disk_store.h"
#include "apps/api/recordings/test_support.h"
#include "base/clock_fake.h"
#include "base/sha256.h"

namespace recordings::disk {
namespace {

using namespace recordings::testing;
using resume::Checkpoint;
using resume::Identity;
using transcription::ErrorCode;

// One text covers wrong offsets, foreign or expired sessions and changed identities, so a client
// reacts to all of them in the same way: it starts again.
constexpr const char* kConflict =
    "Upload checkpoint changed or expired; reopen the saved-audio upload from byte zero.";

class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = fx_.open(options()).value();
    audio_ = pattern(300'000);
    // The digest is taken from `audio_` as it is here, so a test that alters `audio_` later
    // uploads bytes that no longer match.
    identity_ = Identity{metadata(audio_.size()), base::sha256_hex(audio_)};
  }

  // Stores opened with these options share `clock_`, so one reopened in mid-test sees the same
  // time as the one before it.
  Options options(FaultHook fault = {}) { return Options{clock_, std::move(fault)}; }
  const base::Uuid& id() const { return identity_.metadata.id; }
  // Takes the bytes from the checkpoint's own offset, so data and position agree. `substr` cuts a
  // length that runs past the end of the audio.
  Result<Checkpoint> send(const Checkpoint& at, std::size_t length) {
    return store_->upload_chunk(id(), at.session_id, at.offset, std::string_view(audio_).substr(at.offset, length));
  }
  static void expect_conflict(const Result<Checkpoint>& r) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::idempotency_conflict);
    EXPECT_EQ(r.error().message, kConflict);
    EXPECT_TRUE(r.error().retryable);
  }

  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  StoreFixture fx_;
  std::shared_ptr<FileRecordingStore> store_;
  std::string audio_;
  Identity identity_;
};

TEST_F(Upload, StartIsIdempotentUntilTheSessionExpires) {
  auto first = store_->begin_upload(id(), identity_).value();
  EXPECT_EQ(first.offset, 0u);
  EXPECT_FALSE(first.saved);
  // The lifetime is 7 days in milliseconds: 7 × 86'400'000 = 604'800'000.
  EXPECT_EQ(first.expires_at_ms, clock_->unix_ms() + 604'800'000);
  EXPECT_EQ(first.sha256, identity_.sha256);
  auto journal_before = base::fs::read_file(store_->partial(id()) / "upload.json").value();
  auto second = store_->begin_upload(id(), identity_).value();
  EXPECT_EQ(second, first);
  // An unchanged journal shows that starting again does not push the expiry further out.
  EXPECT_EQ(base::fs::read_file(store_->partial(id()) / "upload.json").value(), journal_before);
  EXPECT_EQ(store_->get(id()).value().audio,
            transcription::AudioState{transcription::audio_state::Uploading{0}});

  auto progressed = send(first, 1000).value();
  // Moves to the exact moment of expiry. The chunk sent before did not extend the session, so the
  // next one is refused.
  clock_->advance(std::chrono::milliseconds(604'800'000));
  expect_conflict(send(progressed, 1000));
  auto fresh = store_->begin_upload(id(), identity_).value();
  EXPECT_NE(fresh.session_id, first.session_id);
  EXPECT_EQ(fresh.offset, 0u);
  EXPECT_EQ(stdfs::file_size(store_->partial(id()) / "audio"), 0u);
}

TEST_F(Upload, AnotherIdentityDiscardsTheUnfinishedUpload) {
  auto first = store_->begin_upload(id(), identity_).value();
  ASSERT_TRUE(send(first, 4096).has_value());
  auto other = identity_;
  // One millisecond of duration is enough to make it a different upload, although audio and digest
  // are the same.
  other.metadata.duration_ms += 1;
  auto fresh = store_->begin_upload(id(), other).value();
  EXPECT_NE(fresh.session_id, first.session_id);
  EXPECT_EQ(fresh.offset, 0u);
  // Offset 4096 was right for the old session, but that session is gone along with its folder.
  expect_conflict(store_->upload_chunk(id(), first.session_id, 4096, "x"));
}

TEST_F(Upload, ChunksMustArriveInOrderAndWithinTheDeclaredLength) {
  auto at = store_->begin_upload(id(), identity_).value();
  at = send(at, 100'000).value();
  EXPECT_EQ(at.offset, 100'000u);
  expect_conflict(store_->upload_chunk(id(), at.session_id, 0, "x"));               // already acknowledged
  expect_conflict(store_->upload_chunk(id(), base::Uuid::v4(), at.offset, "x"));    // other session
  // 300'000 - 100'000 + 1 = 200'001 bytes, one more than there is room for.
  auto tail = std::string(audio_.size() - at.offset + 1, 'z');
  expect_conflict(store_->upload_chunk(id(), at.session_id, at.offset, tail));      // one byte past the end
  // The refused chunks were turned away before the file was cut or written, so its size has not
  // moved.
  EXPECT_EQ(stdfs::file_size(store_->partial(id()) / "audio"), 100'000u);
  expect_conflict(store_->finish_upload(id(), at.session_id));                      // incomplete
  at = send(at, audio_.size() - at.offset).value();                                 // ends exactly at the end
  EXPECT_EQ(at.offset, audio_.size());
  auto done = store_->finish_upload(id(), at.session_id).value();
  EXPECT_TRUE(done.saved);
  EXPECT_EQ(base::fs::read_file(store_->dir(id()) / "audio").value(), audio_);
  EXPECT_EQ(store_->get(id()).value().audio, transcription::AudioState{transcription::audio_state::Saved{}});
  EXPECT_TRUE(stdfs::exists(store_->dir(id()) / "upload.json"));
  // Once saved, finish and start both return this same checkpoint, so a client that lost the
  // answer can ask again either way.
  EXPECT_EQ(store_->finish_upload(id(), at.session_id).value(), done);
  expect_conflict(store_->upload_chunk(id(), at.session_id, at.offset, "x"));
  EXPECT_EQ(store_->begin_upload(id(), identity_).value(), done);
}

TEST_F(Upload, ACrashBetweenChunkDataAndJournalResumesAtTheJournalOffset) {
  auto at = store_->begin_upload(id(), identity_).value();
  at = send(at, 65'536).value();
  at = send(at, 65'536).value();
  ASSERT_EQ(at.offset, 131'072u);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens its own store with a hook that kills the process right after the chunk data
    // is synced. SIGKILL runs no destructors or handlers, much like a real crash.
    auto store = fx_.open(options([](std::string_view point) {
      if (point == "chunk_written") ::raise(SIGKILL);
    }));
    // If the hook is not reached, the child exits with status 3 and the signal check in the parent
    // fails.
    if (store) (void)(*store)->upload_chunk(id(), at.session_id, at.offset, std::string_view(audio_).substr(at.offset, 50'000));
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was to die at the fault point";
  // 131'072 + 50'000 = 181'072: the chunk is in the file, while the journal still says 131'072.
  EXPECT_EQ(stdfs::file_size(store_->partial(id()) / "audio"), 181'072u);

  store_ = fx_.open(options()).value();  // as after a restart
  auto resumed = store_->begin_upload(id(), identity_).value();
  EXPECT_EQ(resumed, at);
  // The unacknowledged bytes are cut off before the next chunk lands.
  auto next = store_->upload_chunk(id(), at.session_id, at.offset, std::string_view(audio_).substr(at.offset, 10));
  ASSERT_TRUE(next.has_value());
  // The file shrinks from 181'072 to 131'082 bytes, so nothing of the killed child's chunk remains
  // behind the new data.
  EXPECT_EQ(stdfs::file_size(store_->partial(id()) / "audio"), at.offset + 10);
  at = send(*next, audio_.size() - next->offset).value();
  auto done = store_->finish_upload(id(), at.session_id);
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(base::fs::read_file(store_->dir(id()) / "audio").value(), audio_);
}

TEST_F(Upload, DigestMismatchAtFinishIsRefusedAndTheNextStartBeginsAfresh) {
  auto at = store_->begin_upload(id(), identity_).value();
  // Flips one bit after the identity was computed. The length still fits, so the chunk is accepted
  // and only the digest at finish can reveal the change.
  audio_[1234] ^= 0x01;
  at = send(at, audio_.size()).value();
  auto partial = store_->partial(id());
  auto journal = base::fs::read_file(partial / "upload.json").value();
  auto refused = store_->finish_upload(id(), at.session_id);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::invalid_request);
  EXPECT_EQ(refused.error().message,
            "Uploaded audio digest differs from saved source; keep the original and restart with its current identity.");
  EXPECT_EQ(base::fs::read_file(partial / "audio").value(), audio_);
  // The refusal changes neither the audio nor the journal; it is the next start that discards
  // them.
  EXPECT_EQ(base::fs::read_file(partial / "upload.json").value(), journal);

  // Resuming would only repeat the refusal until the session expires.
  auto restarted = store_->begin_upload(id(), identity_).value();
  EXPECT_NE(restarted.session_id, at.session_id);
  EXPECT_EQ(restarted.offset, 0u);
}

TEST_F(Upload, StartAdoptsARecordingSavedInOneRequest) {
  ASSERT_TRUE(store_->save(identity_.metadata, std::make_unique<AudioReaderFake>(audio_, 65'536)).has_value());
  auto wrong = identity_;
  wrong.sha256 = base::sha256_hex("other");
  expect_conflict(store_->begin_upload(id(), wrong));
  // A refused start must not leave a journal, or the wrong identity would be on record for the
  // saved audio.
  EXPECT_FALSE(stdfs::exists(store_->dir(id()) / "upload.json"));
  auto adopted = store_->begin_upload(id(), identity_).value();
  EXPECT_TRUE(adopted.saved);
  EXPECT_EQ(adopted.offset, audio_.size());
  EXPECT_TRUE(stdfs::exists(store_->dir(id()) / "upload.json"));
  EXPECT_EQ(store_->begin_upload(id(), identity_).value(), adopted);
  // The wrong digest is now refused by comparison with the journal, where the first attempt had to
  // hash the audio.
  expect_conflict(store_->begin_upload(id(), wrong));
}

TEST_F(Upload, ChunksWaitForNoOneAndAreRefusedWhenTheGateOrSlotsAreTaken) {
  auto at = store_->begin_upload(id(), identity_).value();
  {
    // The hold ends with this block, so the refusal further down is due to the slots alone.
    auto hold = store_->try_maintenance();
    auto r = send(at, 10);
    EXPECT_EQ(r.error().code, ErrorCode::rate_limited);
    EXPECT_EQ(r.error().message, "History maintenance is active.");
    EXPECT_EQ(store_->finish_upload(id(), at.session_id).error().message, "An upload is active.");
  }
  auto links = fx_.links();
  // A semaphore with no permits makes the upload slots look full without another upload running.
  links.upload_slots = std::make_shared<base::sync::Semaphore>(0);
  auto full = FileRecordingStore::open_scoped(fx_.root(), fx_.data, links, 1'000'000, options()).value();
  // Refused before any journal is read: the session id is not even looked at.
  EXPECT_EQ(full->upload_chunk(id(), base::Uuid::v4(), 0, "x").error().message, "Upload slots are full.");
}

}  // namespace
}  // namespace recordings::disk

/*
 * Runs import_native against real folders and checks both what it returns and what it leaves on
 * disk. The fixture opens a store and makes a private folder for captures; a test writes a capture
 * there, imports it and then inspects the published or partial folder. Inode and device numbers
 * tell a hard link from a copy, which equal contents could not. The cases cover linking, copying,
 * repeated and conflicting imports, refused sources, unusable prepared copies and leftovers of an
 * earlier attempt.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apps/api/recordings/disk_store.h"
#include "apps/api/recordings/test_support.h"
#include "base/testing/temp_dir.h"

namespace recordings::disk {
namespace {

using namespace recordings::testing;
using transcription::ErrorCode;

// The struct keyword is required in these declarations, because the function of the same name
// hides the type.
struct stat stat_of(const stdfs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st;
}

// ASSERT macros return from the function they stand in, which must be void; capture() returns a
// value and therefore uses EXPECT.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = fx_.open().value();
    native_ = fx_.data / "native";
    ASSERT_TRUE(private_files::private_dir(native_).has_value());
  }

  // A capture in `folder`: audio.wav of `bytes` and prepared.pcm of `pcm` bytes.
  transcription::RecordingMetadata capture(const stdfs::path& folder, std::size_t bytes, std::size_t pcm) {
    // The two seeds differ so that a mix-up of the audio and the prepared copy would show in the
    // contents.
    EXPECT_TRUE(private_files::write_bytes(folder / "audio.wav", pattern(bytes, 1)).has_value());
    EXPECT_TRUE(private_files::write_bytes(folder / "prepared.pcm", pattern(pcm, 2)).has_value());
    auto m = metadata(bytes);
    m.mime_type = "audio/wav";
    return m;
  }

  // Members are destroyed in reverse order, so the test's hold on the store is dropped before the
  // fixture that opened it.
  StoreFixture fx_;
  std::shared_ptr<FileRecordingStore> store_;
  stdfs::path native_;
};

TEST_F(Import, LinksTheNativeFilesOnOneFileSystemAndIsIdempotent) {
  std::vector<std::string> marks;
  auto links = fx_.links();
  // The hook captures marks by reference; marks is declared before the store and so outlives it.
  links.mark = [&](const base::Uuid&, std::string_view name) { marks.emplace_back(name); };
  auto store = FileRecordingStore::open_scoped(fx_.root(), fx_.data, links, 1'000'000, {base::system_clock(), {}}).value();

  auto m = capture(native_, 1000, 400);
  // 400 is even, at least 1 and equal to the file's real size, so the prepared copy passes every
  // check of the import.
  auto first = store->import_native(m, native_ / "audio.wav", std::make_pair(native_ / "prepared.pcm", 400));
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->audio, transcription::AudioState{transcription::audio_state::Saved{}});
  auto dir = store->dir(m.id);
  // An equal inode number shows that the stored name is a second link to the native file and that
  // no bytes were copied.
  EXPECT_EQ(stat_of(dir / "audio").st_ino, stat_of(native_ / "audio.wav").st_ino);
  EXPECT_EQ(stat_of(dir / "prepared.pcm").st_ino, stat_of(native_ / "prepared.pcm").st_ino);
  EXPECT_EQ(base::fs::read_file(dir / "prepared.json").value(), "400");
  EXPECT_EQ(base::fs::read_file(dir / "extents.json").value(), base::json::to_text(extents(1000)));
  EXPECT_EQ(marks, (std::vector<std::string>{"import_budget_requested", "import_budget_acquired"}));
  auto audio = store->audio(m.id).value();
  ASSERT_TRUE(audio.prepared.has_value());
  EXPECT_EQ(audio.prepared->second, 400u);

  // Again with the same metadata: the stored recording, nothing written.
  auto before = stat_of(dir / "recording.json");
  // Leaving out the prepared copy this time does not matter, since only the metadata is compared
  // with the stored record.
  auto again = store->import_native(m, native_ / "audio.wav", std::nullopt);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(stat_of(dir / "recording.json").st_ino, before.st_ino);

  // One changed metadata field under the same ID is enough to turn the repeat into a conflict.
  auto changed = m;
  changed.duration_ms += 1;
  auto refused = store->import_native(changed, native_ / "audio.wav", std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::idempotency_conflict);
  EXPECT_EQ(refused.error().message, "Saved recording ID already exists with different metadata.");

  // Deleting removes the store's names only; the native capture stays.
  ASSERT_TRUE(store->remove(m.id).has_value());
  EXPECT_EQ(base::fs::read_file(native_ / "audio.wav").value(), pattern(1000, 1));
  // remove() keeps the folder with a record marked Deleted, so the ID stays taken and the same
  // metadata no longer counts as a repeat.
  auto deleted = store->import_native(m, native_ / "audio.wav", std::nullopt);
  EXPECT_EQ(deleted.error().message, "Saved recording ID already exists with different metadata.");
}

TEST_F(Import, CopiesAcrossFileSystems) {
  struct stat a{}, b{};
  // Equal device numbers would mean one file system, where a hard link can succeed and the copy
  // would go untested.
  if (::stat("/dev/shm", &a) != 0 || !S_ISDIR(a.st_mode) || ::stat(fx_.data.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary folder; the copy path is not exercised";
  base::testing::TempDir other_file_system("/dev/shm", "pz");
  const auto& shm = other_file_system.path();
  auto m = capture(shm, 70'000, 1000);
  auto r = store_->import_native(m, shm / "audio.wav", std::make_pair(shm / "prepared.pcm", 1000));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto dir = store_->dir(m.id);
  // A hard link cannot span two devices, so differing device numbers prove that the audio was
  // copied.
  EXPECT_NE(stat_of(dir / "audio").st_dev, stat_of(shm / "audio.wav").st_dev);
  EXPECT_EQ(base::fs::read_file(dir / "audio").value(), pattern(70'000, 1));
  EXPECT_EQ(base::fs::read_file(dir / "prepared.pcm").value(), pattern(1000, 2));
  EXPECT_TRUE(store_->import_native(m, shm / "audio.wav", std::nullopt).has_value());
}

// The file holds 1000 bytes, so declaring 999 or 1001 checks the size comparison one byte to
// either side. The folder case declares the right number and must fail on the kind of file alone.
TEST_F(Import, SourceOfTheWrongSizeOrKindIsRefusedAndLeavesNothing) {
  auto m = capture(native_, 1000, 0);
  struct Case {
    const char* what;
    std::uint64_t declared;
    stdfs::path source;
  };
  ASSERT_TRUE(private_files::private_dir(native_ / "folder").has_value());
  const Case cases[] = {
      {"one byte longer than declared", 999, native_ / "audio.wav"},
      {"one byte shorter than declared", 1001, native_ / "audio.wav"},
      {"a folder", 1000, native_ / "folder"},
  };
  for (const auto& c : cases) {
    auto mm = m;
    mm.byte_length = c.declared;
    auto r = store_->import_native(mm, c.source, std::nullopt);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().code, ErrorCode::audio_not_saved) << c.what;
    EXPECT_EQ(r.error().message, "Native audio is incomplete; the source is retained.") << c.what;
    EXPECT_TRUE(r.error().retryable);
    // The refusal comes before the partial folder is made, and the cleanup guard covers that path
    // as well.
    EXPECT_FALSE(stdfs::exists(store_->partial(mm.id))) << c.what;
  }
  // A missing source fails while it is being measured, so it reports the storage error and not
  // audio_not_saved.
  auto missing = store_->import_native(m, native_ / "gone.wav", std::nullopt);
  EXPECT_EQ(missing.error().code, ErrorCode::storage_failed);
  EXPECT_TRUE(base::fs::read_file(native_ / "audio.wav").has_value());
}

TEST_F(Import, UnusablePreparedCopiesAreLeftOut) {
  struct Case {
    const char* what;
    std::size_t on_disk;
    std::uint64_t declared;
    bool present;
  };
  // The rows fail in turn on the minimum of 1, on parity (3 is odd), on 62 declared against 64 on
  // disk, and on measuring a file that is gone. In each the import itself must still succeed.
  const Case cases[] = {
      {"P = 0", 0, 0, true}, {"odd P", 3, 3, true}, {"size differs", 64, 62, true}, {"missing file", 64, 64, false}};
  for (const auto& c : cases) {
    auto folder = native_ / c.what;
    ASSERT_TRUE(private_files::private_dir(folder).has_value());
    auto m = capture(folder, 100, c.on_disk);
    // capture() writes prepared.pcm in any case, so the missing-file row has to delete it
    // afterwards.
    if (!c.present) stdfs::remove(folder / "prepared.pcm");
    auto r = store_->import_native(m, folder / "audio.wav", std::make_pair(folder / "prepared.pcm", c.declared));
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_FALSE(stdfs::exists(store_->dir(m.id) / "prepared.pcm")) << c.what;
    EXPECT_FALSE(stdfs::exists(store_->dir(m.id) / "prepared.json")) << c.what;
    EXPECT_FALSE(store_->audio(m.id).value().prepared.has_value()) << c.what;
  }
}

TEST_F(Import, ReplacesALeftoverPartialFolder) {
  auto m = capture(native_, 100, 0);
  // The leftover is made after the store was opened, so the sweep at opening cannot have removed
  // it and the import has to replace it itself.
  ASSERT_TRUE(private_files::private_dir(store_->partial(m.id)).has_value());
  ASSERT_TRUE(private_files::write_bytes(store_->partial(m.id) / "audio", "stale").has_value());
  ASSERT_TRUE(store_->import_native(m, native_ / "audio.wav", std::nullopt).has_value());
  EXPECT_FALSE(stdfs::exists(store_->partial(m.id)));
  EXPECT_EQ(base::fs::read_file(store_->dir(m.id) / "audio").value(), pattern(100, 1));
}

}  // namespace
}  // namespace recordings::disk

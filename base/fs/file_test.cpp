/*
 * Checks File, pipes, read_chunks and FileLock through their public calls, mostly on real files in
 * a TempDir made anew for each test. The cases a real file cannot bring about come from a device
 * that is always full and from write calls swapped for Stingy's. Failures are checked by the
 * operation, path or errno they carry, since callers tell them apart that way.
 */
#include "base/fs/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/fs/file_lock.h"
#include "base/fs/internal/write_calls.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Write calls that accept at most one byte, then nothing at all after `budget` bytes.
struct Stingy {
  // Static because WriteCalls holds plain function pointers, which can carry no state; each case
  // must set it afresh.
  static inline int budget = 0;
  static ssize_t write(int, const void*, std::size_t count) {
    if (budget == 0 || count == 0) return 0;
    --budget;
    return 1;
  }
  // Shares the budget with write and ignores the offset, so both cases below run under the same
  // limit.
  static ssize_t pwrite(int fd, const void* p, std::size_t count, off_t) { return write(fd, p, count); }
};

TEST(File, AWriteThatAcceptsNothingIsAnErrorNotARetry) {
  base::testing::TempDir dir;
  auto file = File::create_private(dir / "f").value();
  // Stays in force until the end of the test, so both cases go through it.
  internal::ScopedWriteCalls stingy({&Stingy::write, &Stingy::pwrite});
  struct Case {
    const char* call;
    std::function<Result<void>()> run;
    std::string op;
  };
  // Four bytes against a budget of 3: three calls take one byte each, and the fourth takes none
  // with "d" still unwritten, which must end the loop with an error.
  for (const auto& c : {Case{"write_all", [&] { return file.write_all(std::string_view("abcd")); },
                             "write accepted no bytes"},
                        Case{"write_at", [&] { return file.write_at(bytes_of("abcd"), 0); },
                             "pwrite accepted no bytes"}}) {
    Stingy::budget = 3;  // short writes are continued until the calls stop accepting
    auto r = c.run();
    ASSERT_FALSE(r.has_value()) << c.call;
    // A budget of 0 proves that the short writes were continued, not reported at the first one.
    EXPECT_EQ(Stingy::budget, 0) << c.call;
    EXPECT_EQ(r.error().op, c.op);
    EXPECT_EQ(r.error().path, (dir / "f").string());
  }
}

TEST(File, FailuresCarryTheCallThePathAndErrno) {
  auto full = File::open("/dev/full", O_WRONLY).value();  // every write fails with ENOSPC
  auto r = full.write_all(std::string_view("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().op, "write");
  EXPECT_EQ(r.error().path, "/dev/full");
  EXPECT_EQ(r.error().code, ENOSPC);

  base::testing::TempDir dir;
  auto missing = File::open_for_read(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().op, "open");
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(File, PositionalReadsAndWritesKeepTheirPlace) {
  base::testing::TempDir dir;
  auto file = File::open(dir / "audio", O_RDWR | O_CREAT | O_EXCL, 0600).value();
  ASSERT_TRUE(file.write_all(std::string_view("0123456789")).has_value());
  // Gives "01ab456789" and leaves the file position at 10, where write_all stopped.
  ASSERT_TRUE(file.write_at(bytes_of("ab"), 2).has_value());
  ASSERT_TRUE(file.truncate(8).has_value());
  // After the cut to "01ab4567" the position is still 10, past the end. Without this seek, "Z"
  // would land at offset 10 behind a gap of two zero bytes, and the size would be 11 instead of 9.
  ASSERT_TRUE(file.seek_end().has_value());
  ASSERT_TRUE(file.write_all(std::string_view("Z")).has_value());
  ASSERT_TRUE(file.sync().has_value());
  EXPECT_EQ(file.size().value(), 9u);

  std::vector<std::uint8_t> got(9);
  ASSERT_TRUE(file.read_at(got, 0).has_value());
  EXPECT_EQ(std::string(got.begin(), got.end()), "01ab4567Z");
  auto past = file.read_at(std::span(got).first(2), 8);  // one byte left: the file ends first
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().code, EIO);
  ASSERT_TRUE(file.seek(7).has_value());
  char tail[4];
  // Unlike read_at, a plain read that meets the end early succeeds with the count it got: 2 of the
  // 4 bytes asked for.
  EXPECT_EQ(file.read(tail).value(), 2u);
  EXPECT_EQ(std::string_view(tail, 2), "7Z");
  ASSERT_TRUE(file.close().has_value());
  EXPECT_FALSE(file);
}

TEST(File, APrivateFileIsNew0600OrKeepsTheModeItHad) {
  base::testing::TempDir dir;
  auto made = File::create_private(dir / "new").value();
  EXPECT_EQ(made.status().value().mode, 0600u);

  auto existing = File::open(dir / "existing", O_WRONLY | O_CREAT, 0600).value();
  ASSERT_TRUE(existing.write_all(std::string_view("old")).has_value());
  // Sets the mode outright, so the umask has no say in what is compared below.
  ASSERT_TRUE(existing.set_mode(0644).has_value());
  // Opening an existing file this way empties it (3 bytes become 0) but leaves its mode at 0644.
  auto reopened = File::create_private(dir / "existing").value();
  EXPECT_EQ(reopened.status().value().mode, 0644u);
  EXPECT_EQ(reopened.size().value(), 0u);
}

TEST(Pipe, CarriesBytesUntilTheWriteEndCloses) {
  auto pipe = open_pipe("test pipe").value();
  ASSERT_TRUE(pipe.write.write_all(std::string_view("abc")).has_value());
  // The reader sees the end only once no write end is open; with this one left open, the second
  // read below would block.
  ASSERT_TRUE(pipe.write.close().has_value());
  char buffer[8];
  EXPECT_EQ(pipe.read.read(buffer).value(), 3u);
  EXPECT_EQ(std::string_view(buffer, 3), "abc");
  EXPECT_EQ(pipe.read.read(buffer).value(), 0u);
  EXPECT_EQ(pipe.read.path(), "test pipe");
}

TEST(ReadChunks, HandsOverPiecesInOrderAndStopsWhenTheSinkSaysSo) {
  base::testing::TempDir dir;
  auto file = File::create_private(dir / "f").value();
  ASSERT_TRUE(file.write_all(std::string_view("abcdefghij")).has_value());

  std::vector<std::string> pieces;
  // The comma expression stores the piece and then yields true, which asks for more.
  auto all = read_chunks(dir / "f", 4, [&](std::string_view p) { return pieces.emplace_back(p), true; });
  EXPECT_EQ(all.value(), 10u);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "ij"}));

  pieces.clear();
  auto first = read_chunks(dir / "f", 4, [&](std::string_view p) { return pieces.emplace_back(p), false; });
  // The piece on which the sink says stop has been handed over, so its 4 bytes count.
  EXPECT_EQ(first.value(), 4u);
  EXPECT_EQ(pieces, std::vector<std::string>{"abcd"});

  auto missing = read_chunks(dir / "missing", 4, [](std::string_view) { return true; });
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(read_file(dir / "f").value(), "abcdefghij");
}

TEST(FileLock, IsExclusiveUntilReleased) {
  base::testing::TempDir dir;
  auto first = FileLock::try_acquire(dir / "lock").value();
  ASSERT_TRUE(first.has_value());
  // flock belongs to the open file, not the process, so a second open conflicts even here. The
  // outer value() succeeds: a held lock is no error.
  EXPECT_FALSE(FileLock::try_acquire(dir / "lock").value().has_value());
  first.reset();
  // The lock taken here is a temporary, gone at the end of the statement.
  EXPECT_TRUE(FileLock::try_acquire(dir / "lock").value().has_value());
  // Here the outer Result itself fails, because the file cannot be created in a missing folder.
  EXPECT_FALSE(FileLock::try_acquire(dir / "no-such-folder" / "lock").has_value());
}

}  // namespace
}  // namespace base::fs

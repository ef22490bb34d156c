/*
 * Runs the name operations on real files in temporary folders and tells a link from a copy by
 * device and inode. Failures are checked by their errno and by what they leave: an existing target
 * keeps its content, and a failed copy creates no new name.
 */
#include "base/fs/entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/fs/atomic_file.h"
#include "base/fs/file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

// Inode numbers are unique only within one file system, so the device has to match too.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto x = file_status(a).value(), y = file_status(b).value();
  return x.device == y.device && x.inode == y.inode;
}

TEST(LinkOrCopy, LinksOrOverwritesWithACopy) {
  base::testing::TempDir dir;
  auto source = dir / "source";
  ASSERT_TRUE(write_file_atomically(source, "audio", 0640).has_value());
  auto linked = dir / "linked";
  ASSERT_TRUE(link_or_copy(source, linked).has_value());
  EXPECT_TRUE(same_file(source, linked));

  // An existing target refuses the link, so the content is copied over it, with the source's mode.
  auto existing = dir / "existing";
  // These 14 bytes outlast the 5 of "audio": if the copy did not truncate, the file would read
  // "audiond longer".
  ASSERT_TRUE(write_file_atomically(existing, "old and longer").has_value());
  ASSERT_TRUE(link_or_copy(source, existing).has_value());
  EXPECT_FALSE(same_file(source, existing));
  EXPECT_EQ(read_file(existing).value(), "audio");
  // Compared with the source's actual mode and not with 0640, because the umask may have removed
  // bits when the source was created.
  EXPECT_EQ(file_status(existing).value().mode, file_status(source).value().mode);
}

TEST(CopyNew, CopiesIntoANewFileAndNeverReplacesOne) {
  base::testing::TempDir dir;
  auto source = dir / "source";
  ASSERT_TRUE(write_file_atomically(source, "weights").has_value());
  auto copy = dir / "copy";
  ASSERT_TRUE(copy_new(source, copy, 0600).has_value());
  EXPECT_FALSE(same_file(source, copy));
  EXPECT_EQ(read_file(copy).value(), "weights");

  // An existing target is kept as it was, for both the copy and the link.
  auto existing = dir / "existing";
  ASSERT_TRUE(write_file_atomically(existing, "mine").has_value());
  EXPECT_EQ(copy_new(source, existing, 0600).error().code, EEXIST);
  EXPECT_EQ(hard_link(source, existing).error().code, EEXIST);
  EXPECT_EQ(read_file(existing).value(), "mine");
  // copy_new opens the source first, so a missing one fails before the target is created; the next
  // check relies on that order.
  EXPECT_EQ(copy_new(dir / "missing", dir / "other", 0600).error().code, ENOENT);
  EXPECT_FALSE(is_present(dir / "other").value());

  ASSERT_TRUE(hard_link(source, dir / "linked").has_value());
  EXPECT_TRUE(same_file(source, dir / "linked"));
}

TEST(ReadLink, GivesTheTargetAsWrittenWhateverItsLength) {
  base::testing::TempDir dir;
  const std::string long_target(1000, 'x');  // longer than the first buffer
  for (const std::string& target : {std::string("private/var"), long_target}) {
    auto link = dir / ("link" + std::to_string(target.size()));
    // The raw call keeps make_symlink out of this test, so a failure points at read_link.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(read_link(link).value(), target);
  }
  EXPECT_EQ(read_link(dir.path()).error().code, EINVAL);  // not a link
}

TEST(Exchange, TwoFoldersTradePlacesAndAMissingOneIsAnError) {
  base::testing::TempDir dir;
  ASSERT_TRUE(make_private_dir(dir / "a").has_value());
  ASSERT_TRUE(make_private_dir(dir / "b").has_value());
  ASSERT_TRUE(write_file_atomically(dir / "a" / "from-a", "a").has_value());
  ASSERT_TRUE(exchange(dir / "a", dir / "b").has_value());
  // The names trade places and the contents go with them: "from-a" was written under "a" and is
  // now found under "b".
  EXPECT_TRUE(is_present(dir / "b" / "from-a").value());
  EXPECT_FALSE(is_present(dir / "a" / "from-a").value());
  EXPECT_EQ(exchange(dir / "a", dir / "missing").error().code, ENOENT);
}

TEST(MakeSymlink, WritesTheTargetAsGivenAndNeverReplaces) {
  base::testing::TempDir dir;
  // The target need not exist: symlink stores the text unchecked, and read_link returns it without
  // following it.
  ASSERT_TRUE(make_symlink("../elsewhere", dir / "link").has_value());
  EXPECT_EQ(read_link(dir / "link").value(), "../elsewhere");
  EXPECT_EQ(make_symlink("other", dir / "link").error().code, EEXIST);
}

// Each failure names its call, the path it was given and the errno, so a caller can log the cause.
TEST(EntryErrors, CarryTheCallThePathAndErrno) {
  base::testing::TempDir dir;
  const auto missing = dir / "missing";
  struct Case {
    const char* what;
    Result<void> result;
    std::string op;
  };
  // All three calls have run before the first pass of the loop. Each Error holds its own copy of
  // errno, so the later calls cannot change what the earlier ones reported.
  for (auto& c : {Case{"rename", rename_file(missing, dir / "x"), "rename"},
                  Case{"remove", remove_file(missing), "unlink"},
                  Case{"copy", link_or_copy(missing, dir / "y"), "open"}}) {
    ASSERT_FALSE(c.result.has_value()) << c.what;
    EXPECT_EQ(c.result.error().op, c.op) << c.what;
    EXPECT_EQ(c.result.error().path, missing.string()) << c.what;
    EXPECT_EQ(c.result.error().code, ENOENT) << c.what;
    EXPECT_EQ(c.result.error().describe(), c.op + " " + missing.string() + ": No such file or directory (errno 2)");
  }
}

}  // namespace
}  // namespace base::fs

/*
 * Runs the folder and status functions on real trees in a TempDir and checks the modes, entries
 * and errors that result. write_file_atomically and symlink(2) supply the files and links the
 * cases need. Several tests use dangling links, as these show whether a call looks at the link
 * itself or at its target.
 */
#include "base/fs/folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "base/fs/atomic_file.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

// Follows links; a failed stat makes value() throw, which fails the test.
mode_t mode_of(const std::filesystem::path& p) { return file_status(p).value().mode; }

TEST(PrivateDir, TightensTheFolderButNotExistingAncestors) {
  base::testing::TempDir dir;
  auto parent = dir / "p";
  ASSERT_TRUE(create_dir(parent, 0755).has_value());
  ::chmod(parent.c_str(), 0755);  // the umask may have removed bits
  ASSERT_TRUE(make_private_dir(parent / "a" / "b").has_value());
  // A second call on a finished folder must succeed as well.
  ASSERT_TRUE(make_private_dir(parent / "a" / "b").has_value());
  EXPECT_EQ(mode_of(parent), 0755u);
  // "a" was missing and is made on the way, so it is private, while the existing parent keeps
  // 0755.
  EXPECT_EQ(mode_of(parent / "a"), 0700u);
  EXPECT_EQ(mode_of(parent / "a" / "b"), 0700u);
  // Now the parent is the folder asked for, not an ancestor, so it is tightened too.
  ASSERT_TRUE(make_private_dir(parent).has_value());
  EXPECT_EQ(mode_of(parent), 0700u);

  ASSERT_TRUE(write_file_atomically(dir / "file", "x").has_value());
  // mkdir says EEXIST, which is let through; the type check afterwards gives ENOTDIR.
  auto r = make_private_dir(dir / "file");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ENOTDIR);
  // Here mkdir itself fails, as a path component is a file, so the error names "sub" and not the
  // file above it.
  auto under = make_private_dir(dir / "file" / "sub");
  ASSERT_FALSE(under.has_value());
  EXPECT_EQ(under.error().op, "mkdir");
  EXPECT_EQ(under.error().path, (dir / "file" / "sub").string());
}

TEST(CreateDir, RefusesAnExistingName) {
  base::testing::TempDir dir;
  ASSERT_TRUE(create_dir(dir / "a", 0700).has_value());
  auto again = create_dir(dir / "a", 0700);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, EEXIST);
}

TEST(ListDir, NamesEveryEntryWithItsTypeAndReportsAMissingFolder) {
  base::testing::TempDir dir;
  ASSERT_TRUE(create_dir(dir / "sub", 0700).has_value());
  ASSERT_TRUE(write_file_atomically(dir / "file", "x").has_value());
  ASSERT_EQ(::symlink("nowhere", (dir / "link").c_str()), 0);
  auto entries = list_dir(dir.path()).value();
  // Directory order is unspecified, so the entries are sorted before they are compared by index.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "file");
  EXPECT_EQ(entries[1].name, "link");
  EXPECT_EQ(entries[2].name, "sub");
  // Where the file system does not say, the caller asks link_status; the answer must agree.
  for (const auto& [entry, type] : {std::pair{entries[0], FileType::regular}, std::pair{entries[1], FileType::symlink},
                                    std::pair{entries[2], FileType::directory}}) {
    EXPECT_EQ(link_status(dir / entry.name).value().type, type);
    if (entry.type != EntryType::unknown) {
      // Comparing by number relies on both enums giving these three types the same values.
      EXPECT_EQ(static_cast<int>(entry.type), static_cast<int>(type)) << entry.name;
    }
  }
  auto missing = list_dir(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().op, "opendir");
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(RemoveTree, RemovesEverythingBelowWithoutFollowingLinks) {
  base::testing::TempDir dir;
  ASSERT_TRUE(make_private_dir(dir / "keep").has_value());
  ASSERT_TRUE(write_file_atomically(dir / "keep" / "kept", "x").has_value());
  ASSERT_TRUE(make_private_dir(dir / "doomed" / "inner").has_value());
  ASSERT_TRUE(write_file_atomically(dir / "doomed" / "inner" / "f", "x").has_value());
  ASSERT_EQ(::symlink((dir / "keep").c_str(), (dir / "doomed" / "to-keep").c_str()), 0);

  // The four are "f", "inner", the link "to-keep" and "doomed" itself; what the link points to is
  // neither counted nor removed.
  EXPECT_EQ(remove_tree(dir / "doomed").value(), 4u);
  EXPECT_FALSE(is_present(dir / "doomed").value());
  EXPECT_TRUE(is_present(dir / "keep" / "kept").value());
  EXPECT_EQ(remove_tree(dir / "doomed").value(), 0u);
}

TEST(Status, TellsAbsenceFromFailure) {
  base::testing::TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir / "file", "abc").has_value());
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  EXPECT_EQ(file_status(dir / "file").value().size, 3u);
  // A dangling link is present, because the link itself is examined; file_status follows it and
  // fails.
  EXPECT_TRUE(is_present(dir / "dangling").value());
  EXPECT_FALSE(file_status(dir / "dangling").has_value());
  // A path through a file names nothing, as a missing path does.
  EXPECT_FALSE(is_present(dir / "file" / "below").value());
  // value() shows that the lookup succeeded, and the inner optional is empty because nothing is
  // there.
  EXPECT_FALSE(link_status_if_present(dir / "missing").value().has_value());
  // Following the dangling link ends in ENOENT, so this one reports absence where
  // link_status_if_present finds the link.
  EXPECT_FALSE(file_status_if_present(dir / "dangling").value().has_value());
  EXPECT_TRUE(link_status_if_present(dir / "dangling").value().has_value());
  // The plain form keeps ENOENT as an error and names the call that failed.
  auto failed = link_status(dir / "missing");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().op, "lstat");
  EXPECT_EQ(failed.error().code, ENOENT);
}

}  // namespace
}  // namespace base::fs

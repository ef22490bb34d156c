/*
 * Runs protect_private_dir on paths inside a temporary directory and checks both the result and
 * what is left on disk. Refusals go through one helper that expects the policy's sentence as well
 * as EACCES, so a system call failing with the same code does not pass for a refusal. Several
 * tests also check that a refused path created nothing.
 */
#include "apps/api/helper_security/storage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/testing/temp_dir.h"
namespace helper_security::storage {
namespace {

namespace fs = std::filesystem;

class PrivateDirTest : public ::testing::Test {
 protected:
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  static void expect_refused(const base::fs::Result<void>& r) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, EACCES);
    EXPECT_EQ(r.error().op, kRefused);
  }
  base::testing::TempDir temp;
  // Must stay below temp: members are initialised in order of declaration, and this one reads
  // temp.
  const fs::path dir = temp.path();
};

TEST_F(PrivateDirTest, CreatesMissingFoldersWith0700) {
  auto target = dir / "Data" / "State";
  ASSERT_TRUE(protect_private_dir(target).has_value());
  // The folder made on the way gets the same mode as the target.
  EXPECT_EQ(mode(dir / "Data"), 0700u);
  EXPECT_EQ(mode(target), 0700u);
}

TEST_F(PrivateDirTest, TightensAnOwnedFolderTo0700) {
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  ASSERT_TRUE(protect_private_dir(dir / "open").has_value());
  EXPECT_EQ(mode(dir / "open"), 0700u);
}

TEST_F(PrivateDirTest, RefusesWithoutCreatingAnything) {
  expect_refused(protect_private_dir("relative/folder"));
  expect_refused(protect_private_dir(dir / "a" / ".." / "b"));
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_FALSE(fs::exists(dir / "b"));
}

TEST_F(PrivateDirTest, RefusesSymbolicLinks) {
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  expect_refused(protect_private_dir(dir / "link"));
  // Here the link is an ancestor, not the last component, and the check below shows that nothing
  // was created through it.
  expect_refused(protect_private_dir(dir / "link" / "inside"));
  EXPECT_FALSE(fs::exists(dir / "real" / "inside"));
}

TEST_F(PrivateDirTest, RefusesAFolderOwnedBySomeoneElse) {
  fs::create_directory(dir / "theirs");
  // The folder belongs to the user running the test; to another user it is foreign.
  expect_refused(protect_private_dir(dir / "theirs", ::geteuid() + 4321));
}

TEST_F(PrivateDirTest, RefusesAnAncestorThatOthersMayWrite) {
  fs::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0770);
  // Group write alone is enough: 0770 & 022 gives 020, and the sticky bit is not set.
  expect_refused(protect_private_dir(dir / "shared" / "mine"));
  EXPECT_FALSE(fs::exists(dir / "shared" / "mine"));
}

TEST_F(PrivateDirTest, AcceptsAStickyWorldWritableAncestorOfTheRootOwner) {
  struct stat root {};
  ASSERT_EQ(::stat("/", &root), 0);
  // The sticky exception holds only for folders of the owner of "/", and the folder made here
  // belongs to the user running the test.
  if (root.st_uid != ::geteuid()) GTEST_SKIP() << "needs to own a folder as the owner of /";
  fs::create_directory(dir / "sticky");
  ::chmod((dir / "sticky").c_str(), 01777);
  ASSERT_TRUE(protect_private_dir(dir / "sticky" / "mine").has_value());
  EXPECT_EQ(mode(dir / "sticky" / "mine"), 0700u);
  ::chmod((dir / "sticky").c_str(), 0777);
  // Without the sticky bit the same folder is refused, although "mine" was created in it a moment
  // ago.
  expect_refused(protect_private_dir(dir / "sticky" / "again"));
}

TEST_F(PrivateDirTest, RefusesAFileInThePath) {
  { FILE* f = std::fopen((dir / "file").c_str(), "w"); std::fclose(f); }
  // The file is tried as an ancestor first, then as the last component, since the type check
  // covers both positions.
  expect_refused(protect_private_dir(dir / "file" / "below"));
  expect_refused(protect_private_dir(dir / "file"));
}

}  // namespace
}  // namespace helper_security::storage

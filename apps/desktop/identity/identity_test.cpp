/*
 * Runs the root carry-over on real folders under a temporary directory and checks each result
 * together with the path resolve then picks. Each test builds its own starting layout, because the
 * fixture creates neither root.
 */
#include "apps/desktop/identity/identity.h"

#include <gtest/gtest.h>

#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/file_lock.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace identity {
namespace {

class IdentityTest : public testing::Test {
 protected:
  std::filesystem::path current() const { return dir_ / kCurrent; }
  std::filesystem::path legacy() const { return dir_ / kLegacy; }
  base::testing::TempDir dir_;
  // Stands in for the real clock, which carry_over_root sleeps on only between failed renames.
  base::FakeClock clock_;
};

TEST_F(IdentityTest, FreshWhenNeitherRootExists) {
  EXPECT_EQ(carry_over_root(dir_.path(), clock_), Outcome::Fresh);
  EXPECT_EQ(resolve(dir_.path()), current());
}

TEST_F(IdentityTest, LegacyRootIsMovedOnceWithItsData) {
  ASSERT_TRUE(base::fs::make_private_dir(legacy() / "Data"));
  ASSERT_TRUE(base::fs::write_file_atomically(legacy() / "Data/vocabulary.json", "[]"));
  EXPECT_EQ(carry_over_root(dir_.path(), clock_), Outcome::Moved);
  EXPECT_EQ(resolve(dir_.path()), current());
  EXPECT_EQ(base::fs::read_file(current() / "Data/vocabulary.json").value(), "[]");
  // A second start finds only the new name, so the result is Current and no rename is tried.
  EXPECT_EQ(carry_over_root(dir_.path(), clock_), Outcome::Current);
}

TEST_F(IdentityTest, BothRootsLeaveTheLegacyOneAlone) {
  ASSERT_TRUE(base::fs::make_private_dir(legacy()));
  ASSERT_TRUE(base::fs::make_private_dir(current()));
  EXPECT_EQ(carry_over_root(dir_.path(), clock_), Outcome::Both);
  EXPECT_EQ(resolve(dir_.path()), current());
}

TEST_F(IdentityTest, RunningLegacyInstanceKeepsItsRootInPlace) {
  ASSERT_TRUE(base::fs::make_private_dir(legacy() / "Data"));
  auto held = base::fs::FileLock::try_acquire(legacy() / "Data/desktop.lock");
  // The outer level reports an error and the inner one a lock that was not obtained, so both are
  // checked.
  ASSERT_TRUE(held && *held);
  EXPECT_EQ(carry_over_root(dir_.path(), clock_), Outcome::InUse);
  EXPECT_EQ(resolve(dir_.path()), legacy());
  // Gives up the lock, so the same folder can now be moved.
  held->reset();
  EXPECT_EQ(carry_over_root(dir_.path(), clock_), Outcome::Moved);
}

}  // namespace
}  // namespace identity

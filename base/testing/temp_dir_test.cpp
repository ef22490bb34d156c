/*
 * Checks the folder's name, mode and parent, and its removal once the object leaves scope. Each
 * test copies the path out of an inner block, since the object is gone when the path is looked up
 * again.
 */
#include "base/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace base::testing {
namespace {

TEST(TempDir, PrivateUniqueAndRemovedWithItsContent) {
  std::filesystem::path kept;
  {
    // Both take their name from this test, so only the generated suffix tells them apart.
    TempDir a, b;
    ASSERT_NE(a.path(), b.path());
    EXPECT_NE(a.path().filename().string().find("TempDir.PrivateUniqueAndRemovedWithItsContent"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::create_directories(a / "x" / "y");
    std::ofstream(a / "x" / "y" / "f") << "data";
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempDir, MadeInTheGivenParentFolder) {
  TempDir parent;
  std::filesystem::path kept;
  {
    // The label goes unused because a test is running.
    TempDir inner(parent.path(), "unused");
    EXPECT_EQ(inner.path().parent_path(), parent.path());
    struct stat st {};
    ASSERT_EQ(::stat(inner.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    kept = inner.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  // mkdtemp creates just the last folder of a path, so a missing parent makes the constructor
  // throw.
  EXPECT_THROW(TempDir(parent / "missing", "x"), std::system_error);
}

}  // namespace
}  // namespace base::testing

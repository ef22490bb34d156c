/*
 * Checks the shape of the temporary name, then does real writes in a temporary folder and lists
 * that folder to show that no temporary stays behind, after a success and after a failed rename
 * alike.
 */
#include "base/fs/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

// Sorted so that comparing whole lists does not depend on the listing order; a failed listing
// makes value() throw, which fails the test.
std::vector<std::string> names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  const auto entries = list_dir(dir).value();
  for (const auto& e : entries) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TemporaryPath, ReplacesTheLastExtension) {
  struct Case {
    std::string target, prefix;
  };
  for (const auto& c : {Case{"/d/settings.json", "/d/settings."}, Case{"/d/a.b.json", "/d/a.b."},
                        Case{"/d/audio", "/d/audio."}, Case{"/d/.hidden", "/d/.hidden."}}) {
    std::string t = temporary_path_for(c.target).string();
    EXPECT_EQ(t.substr(0, c.prefix.size()), c.prefix) << c.target;
    // A UUID as text has 36 characters and ".tmp" has 4, so the prefix "/d/audio." (9) gives 49 in
    // all.
    EXPECT_EQ(t.size(), c.prefix.size() + 36 + 4) << t;
    EXPECT_EQ(t.substr(t.size() - 4), ".tmp");
  }
}

TEST(AtomicFile, WritesNewContentWithPrivateModeAndLeavesNoTemporary) {
  base::testing::TempDir dir;
  auto target = dir / "settings.json";
  ASSERT_TRUE(write_file_atomically(target, "{\"a\":1}").has_value());
  // The second write meets an existing file, so replacement is covered as well as creation.
  ASSERT_TRUE(write_file_atomically(target, "{\"a\":2}").has_value());
  EXPECT_EQ(read_file(target).value(), "{\"a\":2}");
  EXPECT_EQ(file_status(target).value().mode, 0600u);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicFile, FailedRenameKeepsTargetAndRemovesTemporary) {
  base::testing::TempDir dir;
  auto target = dir / "job.json";
  ASSERT_TRUE(create_dir(target, 0700).has_value());  // a folder cannot be replaced by a file
  auto r = write_file_atomically(target, "x");
  ASSERT_FALSE(r.has_value());
  // The cleanup's unlink runs after the failed rename and must not take its place in the answer.
  EXPECT_EQ(r.error().op, "rename");
  EXPECT_EQ(r.error().code, EISDIR);
  EXPECT_EQ(file_status(target).value().type, FileType::directory);
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"job.json"});
}

}  // namespace
}  // namespace base::fs

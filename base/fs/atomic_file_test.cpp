#include "base/fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/testing/temp_dir.h"

namespace base::fs {
namespace {

namespace stdfs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : stdfs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  base::testing::TempDir temp_;
  const stdfs::path dir_ = temp_.path();
};

TEST(TemporaryPath, ReplacesTheLastExtension) {
  struct Case {
    std::string target, prefix;
  };
  for (const auto& c : {Case{"/d/settings.json", "/d/settings."}, Case{"/d/a.b.json", "/d/a.b."},
                        Case{"/d/audio", "/d/audio."}, Case{"/d/.hidden", "/d/.hidden."}}) {
    std::string t = temporary_path_for(c.target).string();
    EXPECT_EQ(t.substr(0, c.prefix.size()), c.prefix) << c.target;
    EXPECT_EQ(t.size(), c.prefix.size() + 36 + 4) << t;
    EXPECT_EQ(t.substr(t.size() - 4), ".tmp");
  }
}

TEST_F(AtomicFileTest, WritesNewContentWithPrivateModeAndLeavesNoTemporary) {
  auto target = dir_ / "settings.json";
  ASSERT_TRUE(write_file_atomically(target, "{\"a\":1}").has_value());
  ASSERT_TRUE(write_file_atomically(target, "{\"a\":2}").has_value());
  EXPECT_EQ(read_file(target).value(), "{\"a\":2}");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicFileTest, FailedRenameKeepsTargetAndRemovesTemporary) {
  auto target = dir_ / "job.json";
  stdfs::create_directory(target);  // a folder cannot be replaced by a file
  auto r = write_file_atomically(target, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().op, "rename");
  EXPECT_TRUE(stdfs::is_directory(target));
  EXPECT_EQ(names(), std::vector<std::string>{"job.json"});
}

TEST_F(AtomicFileTest, MakeDirTightensTheFolderButNotExistingAncestors) {
  auto parent = dir_ / "p";
  ASSERT_EQ(::mkdir(parent.c_str(), 0755), 0);
  ::chmod(parent.c_str(), 0755);
  ASSERT_TRUE(make_dir(parent / "a" / "b").has_value());
  ASSERT_TRUE(make_dir(parent / "a" / "b").has_value());
  struct stat st{};
  ::stat(parent.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ::stat((parent / "a").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(parent.c_str(), 0755);
  ASSERT_TRUE(make_dir(parent).has_value());
  ::stat(parent.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(write_file_atomically(dir_ / "file", "x").has_value());
  EXPECT_FALSE(make_dir(dir_ / "file").has_value());
}

TEST_F(AtomicFileTest, LinkOrCopyLinksOrOverwritesWithACopy) {
  auto source = dir_ / "source";
  ASSERT_TRUE(write_file_atomically(source, "audio").has_value());
  auto linked = dir_ / "linked";
  ASSERT_TRUE(link_or_copy(source, linked).has_value());
  EXPECT_TRUE(stdfs::equivalent(source, linked));

  auto existing = dir_ / "existing";
  ASSERT_TRUE(write_file_atomically(existing, "old and longer").has_value());
  ASSERT_TRUE(link_or_copy(source, existing).has_value());
  EXPECT_FALSE(stdfs::equivalent(source, existing));
  EXPECT_EQ(read_file(existing).value(), "audio");
}

}  // namespace
}  // namespace base::fs

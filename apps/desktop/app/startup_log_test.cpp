/*
 * Exercises the start-up log and the folder protection against real temporary directories. The log
 * tests read the file back after each mark, or compare the whole tree before and after a mark that
 * cannot land. The protection tests check the permission bits of created folders and the single
 * error given for unacceptable paths.
 */
#include "apps/desktop/app/startup_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "apps/desktop/app/privacy.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace shell {
namespace {

TEST(StartupLog, AppendsLinesAndRestartsPastTheLimit) {
  base::testing::TempDir dir;
  startup_log::mark(dir.path(), "launch hidden=false", 12);
  startup_log::mark(dir.path(), "packaged runtime verified", 0);
  const auto path = dir / "State/startup.log";
  EXPECT_EQ(base::fs::read_file(path).value(), "12 launch hidden=false\n0 packaged runtime verified\n");

  // Fills the file to exactly the limit, the largest size that is still appended to.
  ASSERT_TRUE(base::fs::write_file_atomically(path, std::string(startup_log::kLimitBytes, 'x')));
  startup_log::mark(dir.path(), "kept", 1);
  // "1 kept\n" is 7 bytes, so the file is now past the limit and the next mark starts it afresh.
  EXPECT_EQ(base::fs::read_file(path)->size(), startup_log::kLimitBytes + 7);
  startup_log::mark(dir.path(), "fresh", 2);
  EXPECT_EQ(base::fs::read_file(path).value(), "2 fresh\n");
}

// Where the log cannot be written, marking writes nothing anywhere, throws nothing, and the next
// mark in a good root still lands.
TEST(StartupLog, UnwritableRootIsSilent) {
  // The names in the temporary folder and each one's content (none for a folder).
  auto contents = [](const std::filesystem::path& root) {
    std::map<std::string, std::optional<std::string>> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      auto text = base::fs::read_file(entry.path());
      // A folder cannot be read as a file, so it maps to no content; this keeps an empty file and
      // a folder distinct in the comparison.
      out[entry.path().lexically_relative(root).string()] = text ? std::optional(*text) : std::nullopt;
    }
    return out;
  };
  struct Case {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path&)> make;  // the root to mark in
  };
  // Each case blocks a different step: the first two stop the State folder from being made, the
  // last lets it exist but makes opening the log fail.
  const Case cases[] = {
      {"root under a file",
       [](const std::filesystem::path& dir) {
         EXPECT_TRUE(base::fs::write_file_atomically(dir / "file", "x"));
         return dir / "file";
       }},
      {"State is a file",
       [](const std::filesystem::path& dir) {
         EXPECT_TRUE(base::fs::write_file_atomically(dir / "State", "x"));
         return dir;
       }},
      {"the log is a folder",
       [](const std::filesystem::path& dir) {
         // Creates State as well, since the log's own path becomes the folder.
         EXPECT_TRUE(base::fs::make_private_dir(dir / "State/startup.log"));
         return dir;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::testing::TempDir dir;
    const auto root = c.make(dir.path());
    // Taken after the obstacle is made, so only what the mark itself does could show as a
    // difference.
    const auto before = contents(dir.path());
    EXPECT_NO_THROW(startup_log::mark(root, "nowhere", 1));
    EXPECT_EQ(contents(dir.path()), before);
  }
  base::testing::TempDir good;
  startup_log::mark(good.path(), "goes on", 2);
  EXPECT_EQ(base::fs::read_file(good / "State/startup.log").value(), "2 goes on\n");
}

TEST(Protect, MakesPrivateOwnedFolders) {
  base::testing::TempDir dir;
  ASSERT_TRUE(privacy::protect(dir / "root/Data").has_value());
  auto status = base::fs::file_status(dir / "root/Data");
  ASSERT_TRUE(status.has_value());
  // The mask drops the file type bits and leaves the permissions: owner only.
  EXPECT_EQ(status->mode & 0777, 0700u);
  // The parent did not exist either, and must come out as private as the folder asked for.
  EXPECT_EQ(base::fs::file_status(dir / "root")->mode & 0777, 0700u);
}

TEST(Protect, RefusesLinksFilesAndRelativePaths) {
  base::testing::TempDir dir;
  ASSERT_TRUE(base::fs::make_private_dir(dir / "real"));
  std::error_code ec;
  std::filesystem::create_directory_symlink(dir / "real", dir / "link", ec);
  ASSERT_FALSE(ec);
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "file", "x"));
  // "link/inner" does not exist; it is refused because a parent is a link, not just when the last
  // component is one.
  for (const auto& path : {dir / "link", dir / "link/inner", dir / "file", std::filesystem::path("relative/root")}) {
    SCOPED_TRACE(path.string());
    auto result = privacy::protect(path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), privacy::kUnprotected);
  }
}

}  // namespace
}  // namespace shell

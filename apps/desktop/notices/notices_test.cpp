/*
 * Checks the reader against real files in a temporary folder that stands for the resources folder.
 * The tests write an index, and notice files where needed, then compare the returned list, text or
 * error sentence. They cover an absent, damaged and unreadable index, and the size, encoding and
 * lookup rules for a single text.
 */
#include "apps/desktop/notices/notices.h"

#include <gtest/gtest.h>

#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"

namespace notices {
namespace {

class Notices : public testing::Test {
 protected:
  // The helpers below write into this folder, so it has to exist before a test body runs.
  void SetUp() override { std::filesystem::create_directories(dir_ / "notices"); }
  void index_of(std::string_view json) {
    ASSERT_TRUE(base::fs::write_file_atomically(dir_ / "notices" / "index.json", json).has_value());
  }
  void file(std::string_view path, std::string_view bytes) {
    ASSERT_TRUE(base::fs::write_file_atomically(dir_ / path, bytes).has_value());
  }
  base::testing::TempDir dir_;
};

TEST_F(Notices, NoIndexMeansNoNotices) {
  EXPECT_EQ(index(dir_.path()), std::vector<Notice>{});
  // An absent index is an empty list, so a lookup ends as "not part" and not as a read error.
  EXPECT_EQ(text(dir_.path(), "notices/a.txt"), std::unexpected(std::string(kNotPart)));
}

TEST_F(Notices, OneBadEntryDamagesTheWholeIndex) {
  // Puts a valid entry ahead of the one under test, so a damaged result shows that one bad entry
  // is enough to lose the good one too.
  const auto with = [](std::string_view path, std::string_view kind) {
    return fmt::format(R"({{"version":1,"notices":[{{"path":"notices/ok.txt","title":"OK","group":"g","kind":"text"}},)"
                       R"({{"path":"{}","title":"T","group":"g","kind":"{}"}}]}})",
                       path, kind);
  };
  struct Case {
    std::string name;
    std::string json;
    bool damaged;
  };
  const Case cases[] = {
      {"good, with members the reader does not know",
       R"({"version":1,"extra":1,"notices":[{"path":"notices/a/./b.txt","title":"A","group":"g","kind":"source","x":2}]})",
       false},
      {"version 2", R"({"version":2,"notices":[]})", true},
      {"a .. path", with("notices/../secret", "text"), true},
      {"a .. at the end", with("notices/a/..", "text"), true},
      {"outside notices/", with("licenses/a.txt", "text"), true},
      {"an absolute path", with("/notices/a.txt", "text"), true},
      {"another kind", with("notices/b.txt", "Text"), true},
      {"a member missing", R"({"version":1,"notices":[{"path":"notices/a","title":"A","group":"g"}]})", true},
      {"not JSON", "{", true},
  };
  for (const auto& c : cases) {
    // Replaces the index of the previous case, so the cases do not affect each other.
    index_of(c.json);
    auto got = index(dir_.path());
    if (c.damaged) {
      EXPECT_EQ(got, std::unexpected(std::string(kDamaged))) << c.name;
    } else {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      // The unknown members "extra" and "x" are dropped, and the path keeps its "./" because it is
      // checked but not normalized.
      EXPECT_EQ(to_json(*got), R"([{"path":"notices/a/./b.txt","title":"A","group":"g","kind":"source"}])");
    }
  }
  std::filesystem::remove(dir_ / "notices" / "index.json");
  // A directory under the index's name exists but cannot be read as a file, which gives an error
  // other than ENOENT.
  std::filesystem::create_directories(dir_ / "notices" / "index.json");
  EXPECT_EQ(index(dir_.path()), std::unexpected(std::string(kUnreadable)));
}

TEST_F(Notices, TextIsShownUpToItsLimitWithReplacementCharacters) {
  index_of(R"({"version":1,"notices":[)"
           R"({"path":"notices/big.txt","title":"Big","group":"g","kind":"text"},)"
           R"({"path":"notices/over.txt","title":"Over","group":"g","kind":"text"},)"
           R"({"path":"notices/bad.txt","title":"Bad","group":"g","kind":"text"},)"
           R"({"path":"notices/gone.txt","title":"Gone","group":"g","kind":"text"},)"
           R"({"path":"notices/src.tar","title":"Src","group":"g","kind":"source"}]})");
  file("notices/big.txt", std::string(kMaxBytes, 'a'));
  // One byte over the limit, next to a file of exactly the limit, pins the comparison as "greater
  // than".
  file("notices/over.txt", std::string(kMaxBytes + 1, 'a'));
  // C3 lacks its continuation byte because 28 is a plain "(", FF can never occur in UTF-8, and E2
  // 82 AC is a valid euro sign that must survive.
  file("notices/bad.txt", "ok \xC3\x28 \xFF end \xE2\x82\xAC");
  file("notices/src.tar", "source");
  EXPECT_EQ(text(dir_.path(), "notices/big.txt").value().size(), kMaxBytes);
  EXPECT_EQ(text(dir_.path(), "notices/over.txt"), std::unexpected(std::string(kTooLarge)));
  EXPECT_EQ(text(dir_.path(), "notices/bad.txt"), "ok \xEF\xBF\xBD( \xEF\xBF\xBD end \xE2\x82\xAC");
  // Listed in the index but never written, so the lookup succeeds and the file status fails.
  EXPECT_EQ(text(dir_.path(), "notices/gone.txt"), std::unexpected(std::string(kMissing)));
  // The file exists and is listed, but its kind is "source", so its text is not served.
  EXPECT_EQ(text(dir_.path(), "notices/src.tar"), std::unexpected(std::string(kNotPart)));
  // The spelling must match the index even where the file system ignores letter case.
  EXPECT_EQ(text(dir_.path(), "notices/BAD.txt"), std::unexpected(std::string(kNotPart)));
}

}  // namespace
}  // namespace notices

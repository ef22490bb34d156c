/*
 * Checks the chosen paths with `exists` answered by lambdas, so the disk is never touched.
 */
#include "platform/shell/gtk/download_name.h"

#include <gtest/gtest.h>

#include <set>

namespace platform::shell {
namespace {

TEST(DownloadDestination, KeepsOnlyAPlainFileNameInTheFolder) {
  const auto nothing_exists = [](const std::filesystem::path&) { return false; };
  struct Case {
    std::string suggested;
    std::string saved;
  };
  // "../../.bashrc" loses its folders first and its dot afterwards; ".." has no separator and is
  // trimmed away to nothing, which gives the fallback name.
  for (const Case& c : std::initializer_list<Case>{
           {"quillo-modes.json", "/d/quillo-modes.json"},
           {"../../.bashrc", "/d/bashrc"},
           {"a/b\\c.txt", "/d/c.txt"},
           {"", "/d/download"},
           {"..", "/d/download"},
           {"line\nbreak.txt", "/d/linebreak.txt"},
       }) {
    EXPECT_EQ(download_destination("/d", c.suggested, nothing_exists).string(), c.saved) << c.suggested;
  }
}

TEST(DownloadDestination, NumbersANameThatIsTaken) {
  // The first numbered name is taken too, so the search has to go on to 2; "notes" has no
  // extension, so its number comes last.
  const std::set<std::string> taken{"/d/export.json", "/d/export (1).json", "/d/notes"};
  const auto exists = [&](const std::filesystem::path& p) { return taken.contains(p.string()); };
  EXPECT_EQ(download_destination("/d", "export.json", exists).string(), "/d/export (2).json");
  EXPECT_EQ(download_destination("/d", "notes", exists).string(), "/d/notes (1)");
}

}  // namespace
}  // namespace platform::shell

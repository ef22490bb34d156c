/*
 * Runs LinuxInstaller against a real archive and a real folder tree under a temporary folder. The
 * fixture installs a tree whose bin/version reads 1.0.0, packs replacement trees with the system's
 * tar, and hands the installer a check that looks for a file named "verified". Cases then judge
 * the result from disk alone: which version the tree holds and whether a working folder remains
 * beside it.
 */
#include "apps/desktop/updates/installer/installer_linux.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace updater {
namespace {

class LinuxInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // make_private_dir is given tree_ / "bin" while tree_ itself does not exist yet, so the
    // installed tree comes into being here.
    ASSERT_TRUE(base::fs::make_private_dir(tree_ / "bin").has_value());
    ASSERT_TRUE(base::fs::write_file_atomically(tree_ / "bin" / "version", "1.0.0").has_value());
  }
  // A tree packed by tar, holding `version` and, unless told otherwise, the marker the check wants.
  std::string package(std::string_view version, bool marked = true) {
    // The counter gives each call its own source folder (source-0, source-1), so a marker written
    // for one package cannot end up in a later one that asks for none. package.tar is reused,
    // which does no harm because the archive is returned as bytes.
    const auto source = dir_ / fmt::format("source-{}", packages_++);
    EXPECT_TRUE(base::fs::make_private_dir(source / "bin").has_value());
    EXPECT_TRUE(base::fs::write_file_atomically(source / "bin" / "version", version).has_value());
    if (marked) {
      EXPECT_TRUE(base::fs::write_file_atomically(source / "verified", "").has_value());
    }
    const auto tar = dir_ / "package.tar";
    EXPECT_EQ(update_security::testing::run_program(
                  {"tar", "--format=ustar", "-C", source.string(), "-cf", tar.string(), "."}),
              0);
    return base::fs::read_file(tar).value_or("");
  }
  LinuxInstaller installer() {
    // The check looks in the folder it is handed, not in tree_. A presence query that fails counts
    // as absent, so the tree is refused.
    return LinuxInstaller(tree_, [](const std::filesystem::path& tree) -> std::expected<void, std::string> {
      if (!base::fs::is_present(tree / "verified").value_or(false)) return std::unexpected("not verified");
      return {};
    });
  }
  // A failed read gives an empty string, which equals neither version the cases expect, so a lost
  // tree fails the comparison.
  std::string installed_version() const { return base::fs::read_file(tree_ / "bin" / "version").value_or(""); }
  // Here a failed presence query counts as a leftover, the opposite default to the check above, so
  // an unreadable folder cannot pass as a removed one.
  bool leftovers() const {
    return base::fs::is_present(dir_ / "app.incoming").value_or(true) ||
           base::fs::is_present(dir_ / "app.previous").value_or(true);
  }

  base::testing::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path tree_ = dir_ / "app";
  int packages_ = 0;
};

TEST_F(LinuxInstallerTest, AVerifiedTreeReplacesTheInstalledOne) {
  auto done = installer().install(package("2.0.0"));
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(installed_version(), "2.0.0");
  EXPECT_FALSE(leftovers());
}

TEST_F(LinuxInstallerTest, AFailedUnpackOrCheckLeavesTheInstalledTreeAndNothingElse) {
  struct Case {
    const char* name;
    std::string artifact;
  };
  // Both artifacts are built before the first install. 700 bytes end inside the archive's second
  // 512-byte block, so the cut falls in the middle of a tar record.
  const Case cases[] = {
      {"tree the check refuses", package("2.0.0", /*marked=*/false)},
      {"damaged archive", package("2.0.0").substr(0, 700)},
  };
  // The cases share one installed tree without a reset, so each also relies on the one before
  // having left 1.0.0 in place.
  for (const auto& c : cases) {
    EXPECT_FALSE(installer().install(c.artifact).has_value()) << c.name;
    EXPECT_EQ(installed_version(), "1.0.0") << c.name;
    EXPECT_FALSE(leftovers()) << c.name;
  }
}

TEST(TreeOf, IsTheFolderAboveTheProgramsFolder) {
  EXPECT_EQ(tree_of("/opt/pellwick/bin/pellwick-dictate"), std::filesystem::path("/opt/pellwick"));
}

}  // namespace
}  // namespace updater

/*
 * Checks how Settings::load treats the settings file in the State folder of a temporary root: a
 * missing file or missing key leaves sounds off, while malformed content and an unreadable file
 * each give their own fixed error.
 */
#include "apps/desktop/tray/system.h"

#include <gtest/gtest.h>

#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"

namespace shell::system {
namespace {

struct Case {
  const char* name;
  const char* file;  // nullptr: no file
  // Holds either the expected option or the expected error text, and so also chooses which branch
  // below does the checking.
  std::expected<bool, std::string_view> sounds;
};

TEST(SystemSettings, LoadReadsTheSoundsOptionStrictly) {
  const Case cases[] = {
      {"no file", nullptr, false},
      {"every key", R"({"launch_at_login":true,"sounds":true,"duck_audio":false})", true},
      {"missing keys are off", "{}", false},
      {"unknown key", R"({"sounds":true,"volume":3})", std::unexpected(kInvalid)},
      {"not a boolean", R"({"sounds":"yes"})", std::unexpected(kInvalid)},
      {"repeated key", R"({"sounds":true,"sounds":false})", std::unexpected(kInvalid)},
      {"not an object", "[true]", std::unexpected(kInvalid)},
      {"empty file", "", std::unexpected(kInvalid)},
  };
  for (const auto& c : cases) {
    // A new root for each case, so no file carries over to the next.
    base::testing::TempDir root;
    std::filesystem::create_directories(root / "State");
    // A null pointer writes nothing, unlike "", which writes an empty file and must be refused.
    if (c.file) {
      ASSERT_TRUE(base::fs::write_file_atomically(root / "State" / kSettingsFile, c.file).has_value());
    }
    auto loaded = Settings::load(root.path());
    if (c.sounds) {
      ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error();
      EXPECT_EQ(loaded->sounds, *c.sounds) << c.name;
    } else {
      ASSERT_FALSE(loaded.has_value()) << c.name;
      EXPECT_EQ(loaded.error(), c.sounds.error()) << c.name;
    }
  }
}

TEST(SystemSettings, AFileThatCannotBeReadIsReportedAndLeftInPlace) {
  base::testing::TempDir root;
  // A folder where the file should be: opening it for reading fails.
  std::filesystem::create_directories(root / "State" / kSettingsFile / "inside");
  EXPECT_EQ(Settings::load(root.path()), std::unexpected(std::string(kCannotRead)));
  // The nested folder still being there shows that a failed load neither removed nor replaced what
  // it found.
  EXPECT_TRUE(std::filesystem::exists(root / "State" / kSettingsFile / "inside"));
}

}  // namespace
}  // namespace shell::system

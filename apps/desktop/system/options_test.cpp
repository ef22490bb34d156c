#include "apps/desktop/system/options.h"

#include <gtest/gtest.h>

#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace shell::system {
namespace {

struct Case {
  const char* name;
  const char* file;  // nullptr: no file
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
    base::testing::TempDir root;
    std::filesystem::create_directories(root / "State");
    if (c.file) {
      ASSERT_TRUE(base::fs::write_file_atomically(root / "State" / kSettingsFile, c.file).has_value());
    }
    auto loaded = read(root.path());
    if (c.sounds) {
      ASSERT_TRUE(loaded.has_value()) << c.name << ": " << loaded.error();
      EXPECT_EQ(loaded->value_or(Settings{}).sounds, *c.sounds) << c.name;
      EXPECT_EQ(loaded->has_value(), c.file != nullptr) << c.name;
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
  EXPECT_EQ(read(root.path()), std::unexpected(std::string(kCannotRead)));
  EXPECT_TRUE(std::filesystem::exists(root / "State" / kSettingsFile / "inside"));
}

TEST(SystemOptions, WritingSetsADamagedFileAsideWhenAsked) {
  base::testing::TempDir root;
  ASSERT_TRUE(base::fs::make_private_dir(root.path() / "State").has_value());
  const auto file = root.path() / "State" / kSettingsFile;
  ASSERT_TRUE(base::fs::write_file_atomically(file, "{broken").has_value());
  ASSERT_TRUE(write(root.path(), Settings{false, true, false}, /*damaged=*/true).has_value());
  EXPECT_EQ(base::fs::read_file(root.path() / "State" / "system.json.damaged").value_or(""), "{broken");
  EXPECT_EQ(base::fs::read_file(file).value_or(""), R"({"launch_at_login":false,"sounds":true,"duck_audio":false})");
  base::testing::TempDir empty;
  EXPECT_EQ(write(empty.path(), Settings{}), std::unexpected(std::string(kCouldNotSave)));
}

}  // namespace
}  // namespace shell::system

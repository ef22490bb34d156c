#include "apps/desktop/system/commands/autostart.h"

#include <gtest/gtest.h>

#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace shell::system {
namespace {

TEST(Autostart, ExecLineQuotesThePath) {
  EXPECT_EQ(exec_line("/opt/pellwick/bin/pellwick-dictate"), R"("/opt/pellwick/bin/pellwick-dictate" --autostart)");
  // '$' and '"' take a backslash inside the quotes, and the key file doubles each backslash.
  EXPECT_EQ(exec_line("/opt/a $b\"c\\d/x"), R"("/opt/a \\$b\\"c\\\\d/x" --autostart)");
}

TEST(Autostart, StatesOfTheEntry) {
  base::testing::TempDir dir;
  const auto entry = dir / "autostart" / std::string(kEntryName);
  const std::filesystem::path program = "/opt/pellwick/bin/pellwick-dictate";
  EXPECT_EQ(status(entry, program), ItemStatus::not_registered);
  ASSERT_TRUE(register_entry(entry, program).has_value());
  EXPECT_EQ(status(entry, program), ItemStatus::enabled);
  const auto ours = base::fs::read_file(entry).value();

  struct Case {
    std::string_view name;
    std::string text;
    ItemStatus want;
  };
  const Case cases[] = {
      {"turned off with Hidden", ours + "Hidden=true\n", ItemStatus::not_found},
      {"turned off for GNOME", "[Desktop Entry]\nExec=" + exec_line(program) + "\nX-GNOME-Autostart-enabled=false\n",
       ItemStatus::not_found},
      {"another program", "[Desktop Entry]\nExec=" + exec_line("/usr/bin/other") + "\n", ItemStatus::not_found},
      {"the Exec line in another group", "[Desktop Action x]\nExec=" + exec_line(program) + "\n", ItemStatus::not_found},
      {"Hidden false", ours + "Hidden=false\n", ItemStatus::enabled},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(base::fs::write_file_atomically(entry, c.text).has_value());
    EXPECT_EQ(status(entry, program), c.want) << c.name;
  }
  EXPECT_EQ(status(entry, "/elsewhere/pellwick-dictate"), ItemStatus::not_found);
  ASSERT_TRUE(unregister_entry(entry).has_value());
  EXPECT_EQ(status(entry, program), ItemStatus::not_registered);
  EXPECT_TRUE(unregister_entry(entry).has_value());  // already gone
}

}  // namespace
}  // namespace shell::system

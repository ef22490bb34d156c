#include <gtest/gtest.h>

#include "apps/desktop/assets/web_assets.h"

namespace assets {
namespace {

// The three windows' pages and what they load are in the table the program is built with, and
// every script has its hash source.
TEST(WebAssets, HoldsThePagesAndAHashSourcePerScript) {
  const Table& table = web_assets();
  for (std::string_view key : {"/index.html", "/desktop-tray.html", "/desktop-tray.js", "/desktop-tray.css",
                               "/desktop-overlay.html", "/desktop-overlay.js", "/desktop-overlay.css"})
    EXPECT_TRUE(table.contains(key)) << key;
  std::size_t scripts = 0;
  for (const auto& entry : table.entries()) {
    if (entry.key.ends_with(".js")) ++scripts;
    auto bytes = table.get(entry.key);
    EXPECT_TRUE(bytes.has_value()) << entry.key;
  }
  EXPECT_EQ(table.script_sources().size(), scripts);
  // The main document names its bundle, which must be in the same table.
  auto index = table.get("/index.html");
  ASSERT_TRUE(index.has_value());
  auto at = index->find("src=\"/assets/");
  ASSERT_NE(at, std::string::npos);
  auto end = index->find('"', at + 5);
  EXPECT_TRUE(table.contains(index->substr(at + 5, end - at - 5)));
}

}  // namespace
}  // namespace assets

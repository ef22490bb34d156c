/*
 * Checks parse_arguments against a table of argument lists, each paired with the launch settings
 * or the exact refusal text it must give. One loop runs the rows in order, and a row with an error
 * ends once that text has matched.
 */
#include "apps/desktop/app/launch.h"

#include <gtest/gtest.h>

#include <vector>

namespace shell {
namespace {

// One row of the table. When error is set, the three flags and root are never compared, so the
// false and nullopt values in those rows carry no meaning.
struct Case {
  std::vector<std::string> args;
  bool hidden, autostart, probe;
  std::optional<std::string> root;
  std::optional<std::string_view> error;
};

TEST(LaunchArguments, Grammar) {
  // A flag missing its folder gets kUsage, while an empty folder counts as given and gets
  // kRootNotAbsolute. "/p/" must keep its trailing slash.
  const std::vector<Case> cases = {
      {{}, false, false, false, std::nullopt, std::nullopt},
      {{"--hidden"}, true, false, false, std::nullopt, std::nullopt},
      {{"--autostart"}, false, true, false, std::nullopt, std::nullopt},
      {{"--hidden", "--autostart"}, true, true, false, std::nullopt, std::nullopt},
      {{"--autostart", "--hidden"}, false, false, false, std::nullopt, kUsage},
      {{"--user-root", "/data/x"}, false, false, false, "/data/x", std::nullopt},
      {{"--hidden", "--autostart", "--probe", "/p"}, true, true, true, "/p", std::nullopt},
      {{"--probe", "/p/"}, false, false, true, "/p/", std::nullopt},
      {{"--user-root"}, false, false, false, std::nullopt, kUsage},
      {{"--probe"}, false, false, false, std::nullopt, kUsage},
      {{"--probe", "relative"}, false, false, false, std::nullopt, kRootNotAbsolute},
      {{"--user-root", ""}, false, false, false, std::nullopt, kRootNotAbsolute},
      {{"--user-root", "/a", "/b"}, false, false, false, std::nullopt, kUsage},
      {{"--USER-ROOT", "/a"}, false, false, false, std::nullopt, kUsage},
      {{"--dictation-probe", "/a"}, false, false, false, std::nullopt, kUsage},
      {{"--hidden", "--hidden"}, false, false, false, std::nullopt, kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto launch = parse_arguments(c.args);
    if (c.error) {
      // Fatal on purpose: error() may not be read from a result that holds a value.
      ASSERT_FALSE(launch.has_value());
      EXPECT_EQ(launch.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(launch.has_value()) << launch.error();
    EXPECT_EQ(launch->hidden, c.hidden);
    EXPECT_EQ(launch->autostart, c.autostart);
    EXPECT_EQ(launch->probe, c.probe);
    EXPECT_EQ(launch->root.has_value(), c.root.has_value());
    if (c.root) {
      EXPECT_EQ(launch->root->string(), *c.root);
    }
  }
}

}  // namespace
}  // namespace shell

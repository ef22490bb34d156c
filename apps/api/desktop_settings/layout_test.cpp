#include "apps/api/desktop_settings/layout.h"

#include <map>

#include <gtest/gtest.h>

namespace {

desktop_settings::Layout::Lookup env(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Layout, FoldersFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string data, state;
  };
  const Case cases[] = {
      {{{"QUILLO_DATA_DIR", "/d/Data"}, {"HOME", "/h"}}, "/d/Data", "/d/State"},
      {{{"QUILLO_DATA_DIR", "/d/x"}}, "/d/x", "/d/x/state"},
      {{{"QUILLO_DATA_DIR", "/d/Data"}, {"QUILLO_STATE_DIR", "/s"}}, "/d/Data", "/s"},
      {{{"HOME", "/h"}}, "/h/Library/Application Support/com.pellwick.dictate/Data",
       "/h/Library/Application Support/com.pellwick.dictate/State"},
      {{{"QUILLO_DATA_DIR", ""}, {"HOME", "/h"}}, "", "state"},
  };
  for (const auto& c : cases) {
    auto layout = desktop_settings::Layout::from(env(c.vars));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->data, c.data);
    EXPECT_EQ(layout->state, c.state);
  }
}

TEST(Layout, NoDataDirAndNoHomeIsRefused) {
  auto layout = desktop_settings::Layout::from(env({}));
  ASSERT_FALSE(layout.has_value());
  EXPECT_EQ(layout.error().code, transcription::ErrorCode::storage_failed);
  EXPECT_FALSE(layout.error().retryable);
  EXPECT_EQ(layout.error().message, "Set QUILLO_DATA_DIR to a private writable data directory.");
}

}  // namespace

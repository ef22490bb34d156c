#include "apps/desktop/sign_in/browser.h"

#include <gtest/gtest.h>

#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace shell::sign_in {
namespace {

TEST(OpenBrowser, SucceedsOnlyWhenTheOpenerExitsWithZero) {
  base::testing::TempDir dir;
  const auto opener = dir / "browser";
  const auto seen = dir / "seen";
  ASSERT_TRUE(base::fs::write_file_atomically(opener, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + seen.string() +
                                                          "\"\n[ \"$1\" != https://refused.example/ ]\n",
                                              0700)
                  .has_value());
  EXPECT_TRUE(open_browser(opener, "https://pellwick.example/a b"));
  EXPECT_EQ(base::fs::read_file(seen).value_or(""), "https://pellwick.example/a b");  // one argument, as given
  EXPECT_FALSE(open_browser(opener, "https://refused.example/"));
  EXPECT_FALSE(open_browser(dir / "missing", "https://pellwick.example/"));
}

}  // namespace
}  // namespace shell::sign_in

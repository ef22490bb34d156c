/*
 * Checks what guarded() returns and logs for a body that returns, throws a standard exception or
 * throws something else.
 */
#include "base/runtime/firewall.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/log/log.h"

namespace base::runtime {
namespace {

TEST(Firewall, AThrowIsLoggedWithItsOriginAndGoesNoFurther) {
  std::vector<std::string> lines;
  log::ScopedSink sink([&](log::Level level, std::string_view line) {
    EXPECT_EQ(level, log::Level::error);
    lines.emplace_back(line);
  });
  EXPECT_TRUE(guarded("quiet", [] {}));
  EXPECT_FALSE(guarded("pass", [] { throw std::runtime_error("disk vanished"); }));
  // An int does not derive from std::exception, so this takes the catch-all branch and the logged
  // line carries no detail.
  EXPECT_FALSE(guarded("odd", [] { throw 42; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"pass: exception escaped: disk vanished",
                                             "odd: exception of unknown type escaped"}));
}

}  // namespace
}  // namespace base::runtime

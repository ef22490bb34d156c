#include "apps/desktop/pages/identity.h"

#include <regex>

#include <gtest/gtest.h>

namespace context {
namespace {

// The package information parses the version as a semantic version; a document edited into
// another form must fail the build's tests, not the update check in the field.
TEST(Identity, CompiledInDocumentReadsStrictlyWithASemanticVersion) {
  auto id = identity();
  ASSERT_TRUE(id.has_value()) << id.error();
  EXPECT_EQ(id->product_name, "Pellwick Ziduvid");
  EXPECT_EQ(id->executable_name, "pellwick-dictate");
  EXPECT_TRUE(std::regex_match(id->version, std::regex(R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"))) << id->version;
  EXPECT_FALSE(id->application_id.empty());
  // The update check's installed version is the build's: it must be the one the pages show.
  EXPECT_EQ(id->version, PZ_VERSION);
}

}  // namespace
}  // namespace context

#include "apps/desktop/onboarding/onboarding.h"

#include "apps/desktop/app/testing/shell_fixture.h"
#include "base/fs/atomic_file.h"

namespace shell::onboarding {
namespace {

class Onboarding : public ShellFixture {};

TEST_F(Onboarding, ProgressIsKeptAndADamagedFileReadsAsZero) {
  EXPECT_EQ(call("main", "onboarding_get").text, R"({"completed_version":0,"current_version":1})");
  EXPECT_EQ(call("main", "onboarding_save", R"({"completed":1})").text, R"({"completed_version":1,"current_version":1})");
  EXPECT_EQ(call("main", "onboarding_get").text, R"({"completed_version":1,"current_version":1})");
  EXPECT_EQ(call("main", "onboarding_save", R"({"completed":4294967295})").text,
            R"({"completed_version":4294967295,"current_version":1})");
  EXPECT_FALSE(call("main", "onboarding_save", R"({"completed":4294967296})").ok);
  EXPECT_FALSE(call("main", "onboarding_save", R"({"completed":true})").ok);
  ASSERT_TRUE(
      base::fs::write_file_atomically(root_ / "State" / kFile, R"({"completed_version":1,"extra":true})").has_value());
  EXPECT_EQ(call("main", "onboarding_get").text, R"({"completed_version":0,"current_version":1})");
}

TEST_F(Onboarding, AFailedWriteSaysTheGuideWillOpenAgain) {
  // A folder in the file's place: the atomic rename over it fails.
  std::filesystem::create_directories(root_ / "State" / kFile / "x");
  auto answer = call("main", "onboarding_save", R"({"completed":1})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, kNotRecorded);
}

TEST_F(Onboarding, AccessibilityWithoutAKeyHook) {
  EXPECT_EQ(base::json::Value::parse(call("main", "accessibility_status").text),
            base::json::Value::parse(R"({"supported":true,"trusted":false,"tap_active":false,"globe_action":null})"));
  EXPECT_TRUE(call("main", "accessibility_open").ok);
  EXPECT_EQ(call("overlay", "onboarding_get").text, security::kUntrusted);
}

}  // namespace
}  // namespace shell::onboarding

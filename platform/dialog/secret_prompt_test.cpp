#include <gtest/gtest.h>

#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"
#include "platform/dialog/secret_prompt_zenity.h"

namespace platform::dialog {
namespace {

// A stand-in for zenity: a real child process that records its arguments and answers as told.
class ZenityPromptTest : public testing::Test {
 protected:
  ZenitySecretPrompt stand_in(std::string_view body) {
    const auto program = dir_ / "zenity";
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() + "'\n" +
                               std::string(body) + "\n";
    EXPECT_TRUE(base::fs::write_file_atomically(program, script, 0700).has_value());
    return ZenitySecretPrompt(program.string());
  }

  base::testing::TempDir dir_;
};

TEST_F(ZenityPromptTest, AnswerComesBackAsTypedWithTheArgumentsAsAList) {
  auto answer = stand_in("printf '  sk-abc def\\n'").ask("Enter your openai API key; $(touch x)");
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->view(), "  sk-abc def\n");
  EXPECT_FALSE((*answer)->overflowed());
  // The title is one argument, untouched by any shell.
  EXPECT_EQ(base::fs::read_file(dir_ / "args").value(), "--password\n--title=Enter your openai API key; $(touch x)\n");
}

TEST_F(ZenityPromptTest, EndsOtherThanSuccessAreNoAnswer) {
  for (std::string_view body : {"printf 'typed'; exit 1", "exit 5", "kill -9 $$"}) {
    SCOPED_TRACE(body);
    auto answer = stand_in(body).ask("t");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
  }
}

TEST_F(ZenityPromptTest, OverlongAnswerIsReadToItsEndButNotKept) {
  // 64 KiB, more than a pipe holds: the child must not block on a full pipe.
  auto answer = stand_in("head -c 65536 /dev/zero | tr '\\0' 'k'").ask("t");
  ASSERT_TRUE(answer.has_value() && answer->has_value());
  EXPECT_TRUE((*answer)->overflowed());
  EXPECT_EQ((*answer)->view().size(), kMaxAnswerBytes);
}

TEST_F(ZenityPromptTest, MissingProgramIsUnavailable) {
  ZenitySecretPrompt prompt((dir_ / "no-such-program").string());
  auto answer = prompt.ask("t");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), PromptFailure::unavailable);
}

TEST(SecretBuffer, ClearAndMoveLeaveNoBytesBehind) {
  SecretBuffer buffer(8);
  buffer.append("secret-key");
  EXPECT_EQ(buffer.view(), "secret-k");
  EXPECT_TRUE(buffer.overflowed());
  const char* bytes = buffer.view().data();
  SecretBuffer moved = std::move(buffer);
  EXPECT_TRUE(buffer.view().empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(moved.view().data(), bytes);  // the block moved, not a copy of it
  moved.clear();
  EXPECT_EQ(std::string_view(bytes, 8), std::string_view("\0\0\0\0\0\0\0\0", 8));
}

}  // namespace
}  // namespace platform::dialog

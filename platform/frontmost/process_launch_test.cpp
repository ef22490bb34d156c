/*
 * Checks the stat parser on fixed texts, then the launch instant on live processes: the test
 * itself and a forked child. A pipe holds the child alive while it is read; it is then seen as a
 * zombie and at last reaped, in that order, since each stage needs the one before.
 */
#include "platform/frontmost/process_launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>

namespace platform::frontmost {
namespace {

TEST(ProcessLaunch, StartTicksCountsFieldsAfterTheLastParenthesis) {
  // Fields 3 to 22 after the name; starttime (field 22) is 777.
  const std::string tail = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 777 1000 200\n";
  struct Case {
    std::string_view name;
    std::string stat;
    std::optional<std::uint64_t> ticks;
  } cases[] = {
      {"plain", "42 (bash) S" + tail, 777},
      {"a name with spaces and parentheses", "42 (a) b (c) d) S" + tail, 777},
      {"a zombie", "42 (gone) Z" + tail, std::nullopt},
      {"a dead task", "42 (gone) X" + tail, std::nullopt},
      {"cut short", "42 (bash) S 0 0 0", std::nullopt},
      {"no name", "42 bash S" + tail, std::nullopt},
      {"a start time that is no number", "42 (bash) S 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7x7 1\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(start_ticks(c.stat), c.ticks);
  }
}

TEST(ProcessLaunch, SameProcessGivesTheSameBitsAndAnEndedOneNone) {
  const auto self = launch_instant(static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(self.has_value());
  // Compares bit patterns, so a difference in the last place fails too.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*self), std::bit_cast<std::uint64_t>(*launch_instant(::getpid())));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child first closes its own copy of the write end; while it held one, its read would never
  // see end of file and the parent's close could not release it.
  if (child == 0) {
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);  // waits until the parent closes the pipe
    ::_exit(0);
  }
  ::close(ready[0]);
  const auto launched = launch_instant(child);
  ASSERT_TRUE(launched.has_value());
  EXPECT_GE(*launched, *self);
  // The child never calls exec, so it still carries the name it inherited.
  EXPECT_EQ(process_name(child), process_name(::getpid()));
  ::close(ready[1]);
  // Exited but not reaped: a zombie is no running application.
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its stat record is still there for the next check.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(launch_instant(child).has_value());
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(launch_instant(child).has_value());
  EXPECT_FALSE(launch_instant(0).has_value());
  EXPECT_FALSE(launch_instant(-1).has_value());
}

}  // namespace
}  // namespace platform::frontmost

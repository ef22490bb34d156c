/*
 * Runs real shell scripts as child processes to check how a worker is started, watched, written to
 * and killed. Most tests write a script into a temporary folder, spawn it through `start`, and
 * read from its pipe the id of the grandchild it left behind. A separate process descriptor then
 * shows whether that grandchild outlives the handle. The order matters: the descriptor is opened
 * while the grandchild still runs, and only then is the group killed.
 */
#include "apps/api/local_stt/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "base/uuid.h"

namespace local_stt::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A worker program that leaves a grandchild in its group (output away from our pipe), prints the
// grandchild's id and its own environment, then waits, or ends at once with "exit".
fs::path write_worker(const fs::path& dir, bool stays) {
  const auto path = dir / "worker";
  // The temporary stream closes at the end of this statement, before the script is run; Linux
  // refuses to execute a file still open for writing. Turning newlines into spaces puts the whole
  // environment on one line, each variable followed by a space.
  std::ofstream(path) << "#!/bin/sh\nsleep 3600 >/dev/null 2>&1 &\necho $!\nenv | sort | tr '\\n' ' '\necho\n"
                      << (stays ? "wait\n" : "exit 0\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Reads one byte at a time, so nothing after the newline is consumed and the next call starts at
// the next line. End of stream or a read error ends the loop too.
std::string read_line(base::fs::File& pipe) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    auto n = pipe.read(std::span(&c, 1));
    if (!n.has_value() || *n == 0) break;
    line += c;
  }
  if (!line.empty()) line.pop_back();
  return line;
}

// The kernel separates the arguments in this file with NUL bytes, hence the delimiter. A process
// that is gone yields an empty list.
std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// A process descriptor of a process we do not parent, readable once it has ended.
struct Watched {
  int fd;
  // The descriptor stays tied to this one process even if its id is reused later, so the process
  // must still exist when this is constructed.
  explicit Watched(pid_t pid) : fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~Watched() { ::close(fd); }
  bool ended(std::chrono::milliseconds within) const {
    auto woke = wait_readable(fd, within);
    return woke.has_value() && *woke == Wake::readable;
  }
};

struct Started {
  OwnedChild child;
  pid_t grandchild;
  std::string environment;
};

// Reads in the order the script prints: grandchild id, then environment. Both reads block, so on
// return the script is running and its grandchild exists.
Started start(const fs::path& program, const std::string& marker) {
  auto command = owned_command(program);
  command.arg(marker).stdout_(helper_security::Stdio::pipe);
  auto child = OwnedChild::spawn(command);
  EXPECT_TRUE(child.has_value()) << child.error().describe();
  const pid_t grandchild = std::stoi(read_line(child->stdout_pipe()));
  auto environment = read_line(child->stdout_pipe());
  return {std::move(*child), grandchild, environment};
}

TEST(OwnedCommand, RunsUnderTheHostBesideTheProgramAndTheGroupDiesWithTheHandle) {
  base::testing::TempDir dir;
  const auto program = write_worker(dir.path(), true);
  // The link beside the program is the only setup that differs from the next test, where the
  // program runs without a host.
  fs::create_symlink(WORKER_HOST_PATH, dir / "quillo-worker-host");
  const auto marker = base::Uuid::v4().to_string();
  auto started = start(program, marker);
  const pid_t leader = started.child.pid();

  EXPECT_EQ(command_line(leader),
            (std::vector<std::string>{(dir / "quillo-worker-host").string(), program.string(), marker}));
  EXPECT_EQ(::getpgid(leader), leader);
  EXPECT_EQ(::getpgid(started.grandchild), leader);
  EXPECT_EQ(started.environment.find("HOME="), std::string::npos) << started.environment;
  // The trailing space marks the end of the variable, so a longer PATH beginning with the same
  // folders would not match.
  EXPECT_NE(started.environment.find("PATH=/usr/bin:/bin "), std::string::npos) << started.environment;

  Watched grandchild(started.grandchild);
  EXPECT_FALSE(started.child.has_ended().value());
  { OwnedChild gone = std::move(started.child); }
  // A kill takes effect asynchronously and the grandchild is not ours to reap, so the test allows
  // it up to five seconds.
  EXPECT_TRUE(grandchild.ended(5s));
}

TEST(OwnedCommand, RunsTheProgramItselfWithoutAHost) {
  base::testing::TempDir dir;
  const auto program = write_worker(dir.path(), true);
  const auto marker = base::Uuid::v4().to_string();
  auto started = start(program, marker);
  auto args = command_line(started.child.pid());
  // The kernel runs a script through its interpreter: "/bin/sh PROGRAM MARKER".
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], program.string());
  EXPECT_EQ(args[2], marker);
  Watched grandchild(started.grandchild);
  auto status = started.child.kill_and_reap();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_TRUE(grandchild.ended(5s));
}

// The leader has ended on its own but is not reaped yet: its id still names the group, so what it
// left behind is killed too.
TEST(OwnedChild, KillsWhatAnEndedLeaderLeftInItsGroup) {
  base::testing::TempDir dir;
  auto started = start(write_worker(dir.path(), false), "leaves-a-child");
  ASSERT_TRUE(started.child.wait_ended(10s));
  EXPECT_TRUE(started.child.has_ended().value());
  Watched grandchild(started.grandchild);
  // A zero wait only polls: the grandchild must still be running here, or the last check would
  // prove nothing.
  EXPECT_FALSE(grandchild.ended(0ms));
  auto status = started.child.kill_and_reap();
  ASSERT_TRUE(status.has_value());
  // The leader exited with 0 before the kill, and the kill does not replace that status with
  // SIGKILL.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(grandchild.ended(5s));
}

TEST(OwnedChild, WaitEndsOnStopOrTimeoutWhileTheChildRuns) {
  base::testing::TempDir dir;
  auto started = start(write_worker(dir.path(), true), "waits");
  EXPECT_FALSE(started.child.wait_ended(10ms));
  std::stop_source stop;
  stop.request_stop();
  // With no time limit given, only the stop request can end this wait; it is made beforehand, so
  // no second thread is needed.
  EXPECT_FALSE(started.child.wait_ended(std::nullopt, stop.get_token()));
  EXPECT_FALSE(started.child.has_ended().value());
}

TEST(OwnedCommand, StartsInTheGivenFolder) {
  base::testing::TempDir dir;
  auto command = owned_command("/bin/pwd");
  run_in(command, dir.path());
  command.stdout_(helper_security::Stdio::pipe);
  auto child = OwnedChild::spawn(command);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(read_line(child->stdout_pipe()), fs::canonical(dir.path()).string());
}

// Without care, the write raises SIGPIPE and this test process dies.
TEST(WriteToChild, AChildThatClosedItsInputGivesEpipe) {
  auto command = owned_command("/bin/true");
  command.stdin_(helper_security::Stdio::pipe);
  auto child = OwnedChild::spawn(command);
  ASSERT_TRUE(child.has_value());
  // Once the child has ended, no reader holds the pipe. Writing earlier could succeed into the
  // pipe's buffer.
  ASSERT_TRUE(child->wait_ended(10s));
  auto written = write_to_child(child->stdin_pipe(), "secret\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, EPIPE);
}

TEST(OwnedChild, AMissingProgramFailsToStart) {
  base::testing::TempDir dir;
  auto child = OwnedChild::spawn(owned_command(dir / "absent"));
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().code, ENOENT);
}

}  // namespace
}  // namespace local_stt::process

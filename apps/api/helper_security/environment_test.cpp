/*
 * Starts real system programs through Command and checks what they print, leave on disk or report
 * against the settings that configure applies. The run helper captures standard output and the
 * wait status, while the failing starts call spawn directly to see its error. The tests change
 * this process's own environment and umask, so later code in the same process sees those changes.
 */
#include "apps/api/helper_security/environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/testing/temp_dir.h"

namespace helper_security {
namespace {

struct Output {
  int status = -1;
  std::string out;
};

Output run(Command command) {
  command.stdout_(Stdio::pipe);
  auto child = command.spawn();
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().describe());
  if (!child) return {};
  Output o;
  // Reading comes before waiting: a child blocked on a full pipe would never end, and waiting
  // first would hang both.
  o.out = read_all(child->stdout_pipe()).value_or("");
  o.status = child->wait().value_or(-1);
  return o;
}

TEST(Environment, ChildSeesOnlyTheAllowedVariables) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("OPENAI_API_KEY", "sk-secret", 1);
  ::setenv("TMPDIR", "/tmp/pz \xff odd", 1);
  Command command("/usr/bin/env");
  command.env("EARLIER", "dropped");
  environment::configure(command);
  command.env("WORKER_PORT", "0");
  auto o = run(command);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "PATH=/usr/bin:/bin\nLANG=en_US.UTF-8\nTMPDIR=/tmp/pz \xff odd\nWORKER_PORT=0\n");

  ::unsetenv("TMPDIR");
  Command without("/usr/bin/env");
  environment::configure(without);
  EXPECT_EQ(run(without).out, "PATH=/usr/bin:/bin\nLANG=en_US.UTF-8\n");
}

TEST(Environment, ChildCreatesPrivateFilesAndCannotDumpCore) {
  base::testing::TempDir dir;
  ::umask(022);
  Command command("/bin/sh");
  // The argument "sh" after the script fills $0, which makes the path $1.
  command.arg("-c").arg("umask; ulimit -c; ulimit -H -c; : > \"$1\"").arg("sh").arg((dir / "made").string());
  environment::configure(command);
  auto o = run(command);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "0077\n0\n0\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "made").c_str(), &st), 0);
  // The shell asks for 0666, and umask 077 leaves 0600; the 022 set above would have left 0644.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Environment, FailedStartsReportTheError) {
  Command missing("/nonexistent/worker");
  environment::configure(missing);
  auto child = missing.spawn();
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().code, ENOENT);

  Command refused("/bin/true");
  // A nonzero step ends the child before exec, so /bin/true does not run.
  refused.pre_exec([] { return EPERM; });
  auto r = refused.spawn();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, EPERM);
}

}  // namespace
}  // namespace helper_security

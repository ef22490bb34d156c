// Runs the real quillo-worker-host binary with real children and checks statuses, process groups
// and what dies when.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::SizeIs;

const std::string kHost = WORKER_HOST_PATH;
const std::string kProbe = WORKER_HOST_PROBE_PATH;
const std::vector<std::string> kCleanEnvironment = {"PATH=/usr/bin:/bin", "LANG=en_US.UTF-8"};
// How long the group may outlive its end; ordinary waits get far more.
constexpr auto kGroupDeadline = 1s;
constexpr auto kWait = 10s;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close on exec; a child gets an end only by dup2 onto a standard stream.
Pipe make_pipe() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  return {Fd(fds[0]), Fd(fds[1])};
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Waits for an event on `fd` until `deadline`.
bool readable_by(int fd, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left <= 0ms) return false;
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, static_cast<int>(left.count())) == 1;
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds limit = kWait) {
  const auto deadline = Clock::now() + limit;
  std::string line;
  for (;;) {
    if (!readable_by(fd, deadline)) return std::nullopt;
    char c;
    if (::read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

// Everything until end of file, i.e. until every writer has closed its end.
std::optional<std::string> read_all(int fd, std::chrono::milliseconds limit = kWait) {
  const auto deadline = Clock::now() + limit;
  std::string text;
  for (;;) {
    if (!readable_by(fd, deadline)) return std::nullopt;
    char chunk[512];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(chunk, static_cast<size_t>(n));
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Processes of group `pgid` that still run; zombies are dead and left for their reaper.
std::vector<pid_t> live_group_members(pid_t pgid) {
  std::vector<pid_t> members;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat_file("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) continue;  // ended meanwhile
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    if (fields >> state >> ppid >> pgrp && pgrp == pgid && state != 'Z' && state != 'X') {
      members.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  return members;
}

bool group_gone(pid_t pgid) {
  return wait_until([&] { return live_group_members(pgid).empty(); }, kGroupDeadline);
}

struct Launch {
  std::vector<std::string> argv;  // argv[0] is the program
  std::vector<std::string> env = kCleanEnvironment;
  int stdin_fd = -1;
  int stdout_fd = -1;
  std::function<void()> in_child;  // runs between fork and exec
};

// fork and execve; the child exits 127 when the exec fails.
pid_t launch(const Launch& plan) {
  std::vector<char*> argv;
  for (const auto& arg : plan.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& entry : plan.env) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    if (plan.stdin_fd >= 0) dup2(plan.stdin_fd, STDIN_FILENO);
    if (plan.stdout_fd >= 0) dup2(plan.stdout_fd, STDOUT_FILENO);
    if (plan.in_child) plan.in_child();
    execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  return pid;
}

Launch host_running(std::vector<std::string> command) {
  Launch plan;
  plan.argv = {kHost};
  plan.argv.insert(plan.argv.end(), command.begin(), command.end());
  return plan;
}

// A child that starts a grandchild in the same group, then says so.
const std::vector<std::string> kChildWithGrandchild = {"/bin/sh", "-c", "sleep 300 & echo ready; exec sleep 300"};

class WorkerHost : public ::testing::Test {
 protected:
  // Whatever a failed test left running is killed here.
  void TearDown() override {
    for (const pid_t group : groups_) {
      if (group > 1 && group != getpgrp()) kill(-group, SIGKILL);
    }
    for (const pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t start(const Launch& plan) {
    const pid_t pid = launch(plan);
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // Raw wait status of our child `pid`, or nothing when it did not end in time.
  std::optional<int> finish(pid_t pid, std::chrono::milliseconds limit = kWait) {
    const Fd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (process.get() < 0 || !readable_by(process.get(), Clock::now() + limit)) return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return std::nullopt;
    std::erase(children_, pid);
    return status;
  }

  std::string finish_described(pid_t pid) {
    const auto status = finish(pid);
    return status ? describe(*status) : "still running";
  }

  void kill_group_at_end(pid_t group) { groups_.push_back(group); }

  // Forks a stand-in for the application. It leads a group of its own, so that a host that failed
  // to leave that group could never signal the test runner; it starts the host as `host` says,
  // writes the host's pid as a line on `report_fd`, and exits with the host's exit code, or 128
  // plus the signal that ended the host.
  pid_t start_application(const Launch& host, int report_fd) {
    const pid_t app = fork();
    if (app == 0) {
      setpgid(0, 0);
      const pid_t pid = launch(host);
      dprintf(report_fd, "%d\n", static_cast<int>(pid));
      int status = 0;
      waitpid(pid, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (app > 0) children_.push_back(app);
    return app;
  }

  struct AppWithWorker {
    pid_t app = -1;
    pid_t host = -1;
    Pipe out;  // the worker's standard output
  };

  // Starts the application stand-in with a host whose child starts a grandchild, and returns once
  // the host, the child and the grandchild all run in the host's own group.
  void start_app_with_worker(AppWithWorker& started) {
    Pipe report = make_pipe();
    started.out = make_pipe();
    Launch host = host_running(kChildWithGrandchild);
    host.stdout_fd = started.out.write.get();
    started.app = start_application(host, report.write.get());
    started.out.write.reset();
    report.write.reset();
    const auto host_line = read_line(report.read.get());
    ASSERT_TRUE(host_line.has_value());
    started.host = std::stoi(*host_line);
    kill_group_at_end(started.host);
    ASSERT_EQ(read_line(started.out.read.get()), "ready");
    ASSERT_THAT(live_group_members(started.host), SizeIs(3));
  }

  base::testing::TempDir dir_;
  std::vector<pid_t> children_;
  std::vector<pid_t> groups_;
};

TEST_F(WorkerHost, ExitStatusFollowsTheCommandLineAndTheChild) {
  // Exists but may not be run.
  { std::ofstream(dir_ / "plain") << "#!/bin/sh\nexit 0\n"; }
  ASSERT_EQ(chmod((dir_ / "plain").c_str(), 0644), 0);

  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no program", {}, "exit 64"},
      {"missing program", {"/nonexistent/worker"}, "exit 126"},
      {"program not executable", {"./plain"}, "exit 126"},
      {"program name is not searched in PATH", {"true"}, "exit 126"},
      {"child succeeds", {"/bin/sh", "-c", "exit 0"}, "exit 0"},
      {"child's exit code", {"/bin/sh", "-c", "exit 3"}, "exit 3"},
      {"highest exit code", {"/bin/sh", "-c", "exit 255"}, "exit 255"},
      {"child killed", {"/bin/sh", "-c", "kill -KILL $$"}, "exit 137"},
      {"child terminated", {"/bin/sh", "-c", "kill -TERM $$"}, "exit 143"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch plan = host_running(c.command);
    plan.in_child = [this] {
      setpgid(0, 0);
      if (chdir(dir_.path().c_str()) != 0) _exit(127);
    };
    EXPECT_EQ(finish_described(start(plan)), c.expected);
  }
}

TEST_F(WorkerHost, ChildGetsTheCommandTheEnvironmentAndTheHardening) {
  struct Case {
    const char* name;
    std::function<void()> prepare;  // how the host's own parent starts it
  };
  const std::vector<Case> cases = {
      {"started like the application starts it",
       [] {
         setpgid(0, 0);
         umask(077);
         const rlimit no_core{0, 0};
         setrlimit(RLIMIT_CORE, &no_core);
       }},
      {"started without any hardening, inside its parent's group",
       [] {
         umask(022);
         rlimit core{};
         getrlimit(RLIMIT_CORE, &core);
         core.rlim_cur = core.rlim_max;
         setrlimit(RLIMIT_CORE, &core);
         // An ignored signal survives exec; the host's own handlers must not.
         signal(SIGINT, SIG_IGN);
       }},
      {"started as a session leader", [] { setsid(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe out = make_pipe();
    Pipe report = make_pipe();
    Launch plan = host_running({kProbe, "first", "two words", "", "--flag=x"});
    plan.env = {"PATH=/usr/bin:/bin", "LANG=en_US.UTF-8", "TMPDIR=" + dir_.path().string()};
    plan.stdout_fd = out.write.get();
    plan.in_child = c.prepare;
    const pid_t app = start_application(plan, report.write.get());
    out.write.reset();
    report.write.reset();

    const auto pid = read_line(report.read.get());
    ASSERT_TRUE(pid.has_value());
    const auto probe = read_all(out.read.get());
    ASSERT_TRUE(probe.has_value());
    EXPECT_THAT(lines_of(*probe),
                ElementsAre("arg=" + kProbe, "arg=first", "arg=two words", "arg=", "arg=--flag=x",
                            "env=PATH=/usr/bin:/bin", "env=LANG=en_US.UTF-8", "env=TMPDIR=" + dir_.path().string(),
                            "umask=077", "core=0/0", "ppid=" + *pid, "pgid=" + *pid, "sigterm=default",
                            "sigint=default", "sighup=default"));
    EXPECT_EQ(finish_described(app), "exit 0");
  }
}

TEST_F(WorkerHost, KillingTheParentKillsTheWholeGroupWithinASecond) {
  AppWithWorker started;
  ASSERT_NO_FATAL_FAILURE(start_app_with_worker(started));

  ASSERT_EQ(kill(started.app, SIGKILL), 0);
  EXPECT_EQ(finish_described(started.app), "signal 9");
  EXPECT_TRUE(group_gone(started.host)) << live_group_members(started.host).size() << " still alive";
}

TEST_F(WorkerHost, SignalToTheHostGroupDoesNotReachTheApplication) {
  AppWithWorker started;
  ASSERT_NO_FATAL_FAILURE(start_app_with_worker(started));

  EXPECT_EQ(getpgid(started.app), started.app);
  ASSERT_EQ(kill(-started.host, SIGTERM), 0);
  // The application lives on and sees its host end by the host's own group kill.
  EXPECT_EQ(finish_described(started.app), "exit 137");
  EXPECT_TRUE(group_gone(started.host));
}

TEST_F(WorkerHost, TerminationSignalToTheHostKillsTheWholeGroup) {
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    Pipe out = make_pipe();
    Launch plan = host_running(kChildWithGrandchild);
    plan.stdout_fd = out.write.get();
    plan.in_child = [] { setpgid(0, 0); };
    const pid_t host = start(plan);
    kill_group_at_end(host);
    out.write.reset();
    ASSERT_EQ(read_line(out.read.get()), "ready");
    ASSERT_THAT(live_group_members(host), SizeIs(3));

    ASSERT_EQ(kill(host, signo), 0);
    EXPECT_EQ(finish_described(host), "signal 9");
    EXPECT_TRUE(group_gone(host));
  }
}

TEST_F(WorkerHost, ChildExitEndsWhatItLeftBehindInTheGroup) {
  Pipe out = make_pipe();
  Launch plan = host_running({"/bin/sh", "-c", "sleep 300 & exit 3"});
  plan.stdout_fd = out.write.get();
  plan.in_child = [] { setpgid(0, 0); };
  const pid_t host = start(plan);
  kill_group_at_end(host);
  out.write.reset();

  EXPECT_EQ(finish_described(host), "exit 3");
  EXPECT_TRUE(group_gone(host));
}

TEST_F(WorkerHost, OutlivesTheThreadThatStartedIt) {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  pid_t host = -1;
  pid_t starter_tid = -1;
  std::thread starter([&] {
    starter_tid = gettid();
    Launch plan = host_running({"/bin/sh", "-c", "echo ready; read line; echo \"$line\""});
    plan.stdin_fd = in.read.get();
    plan.stdout_fd = out.write.get();
    plan.in_child = [] { setpgid(0, 0); };
    host = start(plan);
  });
  starter.join();
  ASSERT_GT(host, 0);
  kill_group_at_end(host);
  in.read.reset();
  out.write.reset();
  ASSERT_EQ(read_line(out.read.get()), "ready");

  // The thread's exit, re-parenting of its children included, is complete once its task is gone.
  const std::string task = "/proc/self/task/" + std::to_string(starter_tid);
  ASSERT_TRUE(wait_until([&] { return access(task.c_str(), F_OK) != 0; }, kWait));
  ASSERT_EQ(write(in.write.get(), "alive\n", 6), 6);
  EXPECT_EQ(read_line(out.read.get()), "alive");
  in.write.reset();
  EXPECT_EQ(finish_described(host), "exit 0");
}

TEST_F(WorkerHost, OrphanedHostStartsNothing) {
  Pipe go = make_pipe();
  Pipe out = make_pipe();
  const std::vector<char*> argv = {const_cast<char*>(kHost.c_str()), const_cast<char*>("/bin/sh"),
                                   const_cast<char*>("-c"), const_cast<char*>("echo started"), nullptr};
  char* const env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};

  // The middle process stands in for an application that ends before its host runs.
  const pid_t middle = fork();
  if (middle == 0) {
    if (fork() == 0) {
      char c;
      if (read(go.read.get(), &c, 1) != 1) _exit(127);
      setpgid(0, 0);
      dup2(out.write.get(), STDOUT_FILENO);
      dprintf(STDOUT_FILENO, "ppid=%d\n", static_cast<int>(getppid()));
      execve(argv[0], argv.data(), env);
      _exit(127);
    }
    _exit(0);
  }
  ASSERT_GT(middle, 0);
  children_.push_back(middle);
  ASSERT_EQ(finish_described(middle), "exit 0");
  // Reaped, so the host-to-be has been re-parented already.
  ASSERT_EQ(write(go.write.get(), "x", 1), 1);
  go.write.reset();
  out.write.reset();

  // The host is not our child, so its status is out of reach; the end of its output shows it has
  // ended, and the missing line shows it started nothing.
  const auto output = read_all(out.read.get());
  ASSERT_TRUE(output.has_value());
  if (!output->starts_with("ppid=1\n")) {
    GTEST_SKIP() << "orphans go to a subreaper here, which the host cannot tell from a parent: " << *output;
  }
  EXPECT_EQ(*output, "ppid=1\n");
}

TEST(WorkerHostBinary, LinksOnlyTheCLibrary) {
  FILE* dump = popen(("readelf --dynamic '" + kHost + "'").c_str(), "r");
  ASSERT_NE(dump, nullptr);
  std::vector<std::string> needed;
  char line[512];
  while (fgets(line, sizeof line, dump) != nullptr) {
    const std::string text = line;
    const auto open = text.find("Shared library: [");
    if (text.find("(NEEDED)") == std::string::npos || open == std::string::npos) continue;
    const auto start = open + std::string("Shared library: [").size();
    needed.push_back(text.substr(start, text.find(']', start) - start));
  }
  EXPECT_EQ(pclose(dump), 0);
  EXPECT_THAT(needed, ElementsAre("libc.so.6"));
}

}  // namespace

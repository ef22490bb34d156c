/*
 * Starts a child process with fork and exec, and gives the caller its pid and the parent's pipe
 * ends. The parent prepares strings, pointer arrays, stream ends and a report pipe; the child
 * redirects its streams, runs the pre-exec steps and executes the program. An errno value on the
 * report pipe turns a failure in the child into an error of spawn. A caller then drains the pipes
 * with read_all and collects the status with wait.
 */
#include "apps/api/helper_security/command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

extern char** environ;

namespace helper_security {

Command& Command::env(std::string name, std::string value) {
  // Dropping the old entry first keeps names unique in env_; a variable set again moves to the
  // end.
  std::erase_if(env_, [&](const auto& kv) { return kv.first == name; });
  env_.emplace_back(std::move(name), std::move(value));
  return *this;
}

std::expected<Child, base::fs::Error> Command::spawn() const {
  // Everything the child needs is built before fork: only async-signal-safe calls run after it.
  std::vector<std::string> argv_text{program_};
  argv_text.insert(argv_text.end(), args_.begin(), args_.end());
  std::vector<std::string> env_text;
  if (inherit_env_)
    for (char** e = environ; *e; ++e) {
      std::string_view kv = *e;
      // For an entry without '=', find gives npos and the whole entry counts as the name.
      auto name = kv.substr(0, kv.find('='));
      bool overridden = false;
      for (const auto& [n, v] : env_) overridden |= n == name;
      // With PATH=/a inherited and PATH set to /b on the command, the child gets just PATH=/b.
      if (!overridden) env_text.emplace_back(kv);
    }
  for (const auto& [n, v] : env_) env_text.push_back(n + "=" + v);
  // These pointers lead into the strings above, so both text vectors must stay unchanged from here
  // until exec.
  std::vector<char*> argv, envp;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  // The child's ends of its streams: pipe ends, or /dev/null opened here, since after fork only
  // async-signal-safe calls may run. Each is dup2'ed onto its stream and closed here after fork.
  base::fs::File child_ends[3];
  Child child;
  for (int i = 0; i < 3; ++i) {
    if (stdio_[i] == Stdio::null) {
      auto null = base::fs::File::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
      if (!null) return std::unexpected(std::move(null).error());
      child_ends[i] = std::move(*null);
    }
    if (stdio_[i] != Stdio::pipe) continue;
    auto pipe = base::fs::open_pipe("pipe of " + program_);
    if (!pipe) return std::unexpected(std::move(pipe).error());
    // The parent writes to the child's stdin but reads its stdout and stderr, so the ends it keeps
    // are swapped for stream 0.
    child.fds_[i] = std::move(i == 0 ? pipe->write : pipe->read);
    child_ends[i] = std::move(i == 0 ? pipe->read : pipe->write);
  }
  auto report = base::fs::open_pipe("start report of " + program_);
  if (!report) return std::unexpected(std::move(report).error());
  auto& report_read = report->read;
  auto& report_write = report->write;
  const int report_fd = report_write.fd();

  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(base::fs::error_from_errno("fork", program_));
  if (pid == 0) {
    // _exit runs no exit handlers and flushes no stdio buffers copied from the parent.
    auto fail = [&](int err) {
      ssize_t ignored = ::write(report_fd, &err, sizeof err);  // raw-fs: after fork, async-signal-safe only
      (void)ignored;
      ::_exit(127);
    };
    for (int i = 0; i < 3; ++i)
      if (stdio_[i] != Stdio::inherit && ::dup2(child_ends[i].fd(), i) < 0) fail(errno);
    for (const auto& step : pre_exec_)
      if (int err = step(); err != 0) fail(err);
    ::execve(argv[0], argv.data(), envp.data());
    fail(errno);
  }
  // The parent must drop its copies of the write ends: otherwise the read below would not end
  // after a successful exec, nor read_all after the child has closed its output.
  for (auto& end : child_ends) end = base::fs::File();
  report_write = base::fs::File();
  child.pid_ = pid;
  int err = 0;
  // The report is a few bytes written at once, or nothing when exec closed the pipe.
  auto n = report_read.read(std::span(reinterpret_cast<char*>(&err), sizeof err));
  if (n && *n == sizeof err) {
    int status;
    ::waitpid(pid, &status, 0);
    // Set after waitpid, which may change errno itself, so the error carries the child's value,
    // such as ENOENT for a missing program.
    errno = err;
    return std::unexpected(base::fs::error_from_errno("start", program_));
  }
  return child;
}

std::expected<int, base::fs::Error> Child::wait() {
  int status = 0;
  pid_t r;
  // A signal can interrupt the wait while the child still runs, so EINTR only repeats it.
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(base::fs::error_from_errno("waitpid", std::to_string(pid_)));
  return status;
}

std::expected<std::string, base::fs::Error> read_all(base::fs::File& pipe) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = pipe.read(buf);
    if (!n) return std::unexpected(std::move(n).error());
    // Zero bytes mean that no process holds the write end any more, including processes the child
    // started.
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

}  // namespace helper_security

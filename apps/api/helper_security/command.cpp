#include "apps/api/helper_security/command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace helper_security {

Command& Command::env(std::string name, std::string value) {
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
      auto name = kv.substr(0, kv.find('='));
      bool overridden = false;
      for (const auto& [n, v] : env_) overridden |= n == name;
      if (!overridden) env_text.emplace_back(kv);
    }
  for (const auto& [n, v] : env_) env_text.push_back(n + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  Child child;
  for (int i = 0; i < 3; ++i) {
    if (stdio_[i] != Stdio::pipe) continue;
    if (::pipe2(pipes[i], O_CLOEXEC) != 0) return std::unexpected(base::fs::error_from_errno("pipe2", program_));
    child.fds_[i] = base::fs::UniqueFd(i == 0 ? pipes[i][1] : pipes[i][0]);
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(base::fs::error_from_errno("pipe2", program_));
  base::fs::UniqueFd report_read(report[0]), report_write(report[1]);

  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(base::fs::error_from_errno("fork", program_));
  if (pid == 0) {
    auto fail = [&](int err) {
      ssize_t ignored = ::write(report[1], &err, sizeof err);
      (void)ignored;
      ::_exit(127);
    };
    for (int i = 0; i < 3; ++i) {
      int fd = -1;
      if (stdio_[i] == Stdio::pipe) fd = i == 0 ? pipes[i][0] : pipes[i][1];
      if (stdio_[i] == Stdio::null) fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
      if (stdio_[i] != Stdio::inherit && (fd < 0 || ::dup2(fd, i) < 0)) fail(errno);
    }
    for (const auto& step : pre_exec_)
      if (int err = step(); err != 0) fail(err);
    ::execve(argv[0], argv.data(), envp.data());
    fail(errno);
  }
  for (int i = 0; i < 3; ++i)
    if (stdio_[i] == Stdio::pipe) ::close(i == 0 ? pipes[i][0] : pipes[i][1]);
  report_write = base::fs::UniqueFd();
  child.pid_ = pid;
  int err = 0;
  ssize_t n;
  do n = ::read(report_read.get(), &err, sizeof err);
  while (n < 0 && errno == EINTR);
  if (n == sizeof err) {
    int status;
    ::waitpid(pid, &status, 0);
    errno = err;
    return std::unexpected(base::fs::error_from_errno("start", program_));
  }
  return child;
}

std::expected<int, base::fs::Error> Child::wait() {
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(base::fs::error_from_errno("waitpid", std::to_string(pid_)));
  return status;
}

std::expected<std::string, base::fs::Error> read_all(base::fs::UniqueFd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::fs::error_from_errno("read", "pipe"));
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace helper_security

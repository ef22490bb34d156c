#include "apps/api/local_stt/process/process.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "apps/api/helper_security/environment.h"
#include "base/fs/status.h"

namespace local_stt::process {
namespace {

using Clock = std::chrono::steady_clock;

// waitid's id type for a process descriptor (Linux 5.4); glibc's enum does not name it yet.
constexpr auto kPidfd = static_cast<idtype_t>(3);

std::string label(pid_t pid) { return "process " + std::to_string(pid); }

}  // namespace

helper_security::Command owned_command(const std::filesystem::path& program) {
  const auto host = program.parent_path() / "quillo-worker-host";
  auto status = base::fs::file_status(host);
  const bool hosted = status.has_value() && status->type == base::fs::FileType::regular;
  helper_security::Command command(hosted ? host.string() : program.string());
  if (hosted) command.arg(program.string());
  command.pre_exec([] { return ::setpgid(0, 0) == 0 ? 0 : errno; });
  helper_security::environment::configure(command);
  return command;
}

void run_in(helper_security::Command& command, const std::filesystem::path& dir) {
  // chdir is async-signal-safe; the path's text is made before fork.
  command.pre_exec([dir = dir.string()] { return ::chdir(dir.c_str()) == 0 ? 0 : errno; });
}

std::expected<void, base::fs::Error> write_to_child(base::fs::File& pipe, std::string_view bytes) {
  // SIGPIPE is blocked on this thread only while writing; one raised meanwhile is taken back out
  // of the thread's pending set before the mask returns, so it is never delivered.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  auto written = pipe.write_all(bytes);
  if (!written.has_value() && written.error().code == EPIPE) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

std::expected<OwnedChild, base::fs::Error> OwnedChild::spawn(const helper_security::Command& command) {
  auto child = command.spawn();
  if (!child.has_value()) return std::unexpected(std::move(child).error());
  const pid_t pid = child->pid();
  // Only a group of its own may be killed by the child's id; anything else could reach strangers.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const bool leader = ::getpgid(pid) == pid;
  if (fd < 0 || !leader) {
    auto error = fd < 0 ? base::fs::error_from_errno("pidfd_open", label(pid))
                        : base::fs::Error{"setpgid", label(pid), EPERM};
    ::kill(pid, SIGKILL);
    (void)child->wait();
    if (fd >= 0) base::fs::File::adopt(fd, label(pid));
    return std::unexpected(std::move(error));
  }
  return OwnedChild(std::move(*child), base::fs::File::adopt(fd, label(pid)));
}

OwnedChild::OwnedChild(OwnedChild&& other) noexcept
    : child_(std::move(other.child_)), pidfd_(std::move(other.pidfd_)) {}

OwnedChild& OwnedChild::operator=(OwnedChild&& other) noexcept {
  if (this != &other) {
    (void)kill_and_reap();
    child_ = std::move(other.child_);
    pidfd_ = std::move(other.pidfd_);
  }
  return *this;
}

OwnedChild::~OwnedChild() { (void)kill_and_reap(); }

std::expected<bool, base::fs::Error> OwnedChild::has_ended() const {
  if (!pidfd_) return true;
  siginfo_t info{};
  int r;
  do r = ::waitid(kPidfd, static_cast<id_t>(pidfd_.fd()), &info, WEXITED | WNOHANG | WNOWAIT);
  while (r < 0 && errno == EINTR);
  if (r < 0) return std::unexpected(base::fs::error_from_errno("waitid", label(pid())));
  return info.si_pid != 0;
}

bool OwnedChild::wait_ended(std::optional<std::chrono::milliseconds> timeout, std::stop_token stop) const {
  if (!pidfd_) return true;
  // A process descriptor turns readable when the process has ended, reaped or not.
  auto woke = wait_readable(pidfd_.fd(), timeout, std::move(stop));
  return woke.has_value() && *woke == Wake::readable;
}

void OwnedChild::kill_group() const {
  // The leader is unreaped while the descriptor is held, so its id still names this group only.
  // An id below 2 would make the kill reach every process this user may signal.
  if (pidfd_ && pid() > 1) ::kill(-pid(), SIGKILL);
}

std::expected<int, base::fs::Error> OwnedChild::kill_and_reap() {
  if (!pidfd_) return std::unexpected(base::fs::Error{"reap", "no process", ECHILD});
  kill_group();
  siginfo_t info{};
  int r;
  do r = ::waitid(kPidfd, static_cast<id_t>(pidfd_.fd()), &info, WEXITED);
  while (r < 0 && errno == EINTR);
  auto error = r < 0 ? base::fs::error_from_errno("waitid", label(pid())) : base::fs::Error{};
  pidfd_ = base::fs::File();
  if (r < 0) return std::unexpected(std::move(error));
  // The form waitpid gives, so WIFEXITED and friends read it.
  return info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status & 0x7f;
}

std::expected<Wake, base::fs::Error> wait_readable(int fd, std::optional<std::chrono::milliseconds> timeout,
                                                   std::stop_token stop) {
  // A stop request is turned into a readable pipe, so one poll waits for both.
  base::fs::Pipe wake;
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (stop.stop_possible()) {
    auto pipe = base::fs::open_pipe("stop of a wait");
    if (!pipe.has_value()) return std::unexpected(std::move(pipe).error());
    wake = std::move(*pipe);
    on_stop.emplace(stop, std::function<void()>([&wake] { (void)wake.write.write_all(std::string_view("x")); }));
  }
  const auto deadline = timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.read.fd(), POLLIN, 0}};
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      wait_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    const int n = ::poll(fds, wake.read ? 2 : 1, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::fs::error_from_errno("poll", "descriptor " + std::to_string(fd)));
    if (fds[0].revents != 0) return Wake::readable;
    if (n > 0 || stop.stop_requested()) return Wake::stopped;
    if (deadline && Clock::now() >= *deadline) return Wake::timed_out;
  }
}

}  // namespace local_stt::process

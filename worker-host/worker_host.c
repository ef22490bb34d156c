// quillo-worker-host: runs one worker program as the only child of a process group that the host
// leads, relays the child's exit status, and kills the whole group as soon as the host's parent
// (the application) goes away, however it went away.
//
// Usage: quillo-worker-host PROGRAM [ARG...]
// PROGRAM is used as given (no PATH search) and becomes the child's argv[0]; the environment, the
// standard streams and every other inherited descriptor pass through unchanged.
//
// Exit status: 64 no program given; 125 set-up failed, or the host killed the group because its
// parent ended, a termination signal arrived or waiting failed; 126 the program could not be
// started; otherwise the child's exit code, or 128 plus the signal that ended it.
//
// Deliberately tiny: C library only, single-threaded, no output, no files, every exit immediate.
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

enum {
  EXIT_USAGE = 64,
  EXIT_HOST_FAILED = 125,
  EXIT_START_FAILED = 126,
  // How long the loop sleeps at most; the parent watch wakes it earlier.
  WAKE_INTERVAL_MS = 100,
};

// Kills the host's whole group, the host included. Only async-signal-safe calls: it runs as the
// handler of the termination signals as well as from the main loop. The exit is reached only when
// the host survives its own kill.
static void stop(int signo) {
  (void)signo;
  kill(-getpgrp(), SIGKILL);
  _exit(EXIT_HOST_FAILED);
}

// A process descriptor becomes readable when that whole process has ended. It names the process,
// not the thread that forked the host (unlike PR_SET_PDEATHSIG, which fires when the spawning
// thread ends while the application lives on), and cannot be fooled by pid reuse once open.
static int open_process(pid_t pid) { return (int)syscall(SYS_pidfd_open, pid, 0); }

int main(int argc, char **argv) {
  if (argc < 2) _exit(EXIT_USAGE);

  // The application already starts the host without core dumps and with umask 077; setting them
  // again only matters when the host is started otherwise, and the child inherits both.
  const struct rlimit no_core = {0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(EXIT_HOST_FAILED);
  umask(077);

  const pid_t parent = getppid();
  if (parent < 2) _exit(EXIT_HOST_FAILED);  // already orphaned: nobody would stop the worker

  // A session leader already leads its group and setpgid would refuse with EPERM, so only move
  // when the host is not the leader yet.
  if (getpgrp() != getpid() && setpgid(0, 0) != 0) _exit(EXIT_HOST_FAILED);

  struct sigaction on_stop = {0};
  on_stop.sa_handler = stop;
  sigfillset(&on_stop.sa_mask);
  const int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (unsigned i = 0; i < sizeof stop_signals / sizeof stop_signals[0]; i++) {
    if (sigaction(stop_signals[i], &on_stop, NULL) != 0) _exit(EXIT_HOST_FAILED);
  }

  const int parent_fd = open_process(parent);
  if (parent_fd < 0) _exit(EXIT_HOST_FAILED);
  // The parent may have ended before the descriptor was open, and its pid may even be reused by
  // now; the host was re-parented in that case, so this check settles both.
  if (getppid() != parent) _exit(EXIT_HOST_FAILED);

  // No attributes: the child stays in the host's group, keeps the umask, the core limit and the
  // environment, and exec resets the host's handlers to their defaults.
  pid_t child;
  if (posix_spawn(&child, argv[1], NULL, NULL, argv + 1, environ) != 0) _exit(EXIT_START_FAILED);

  // Watching the child too relays its end at once instead of at the next wake-up; without the
  // descriptor the loop still notices it within the interval.
  const int child_fd = open_process(child);
  struct pollfd watched[2] = {{.fd = parent_fd, .events = POLLIN}, {.fd = child_fd, .events = POLLIN}};
  const nfds_t watched_count = child_fd >= 0 ? 2 : 1;

  int status;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0 && errno != EINTR) stop(0);

    const int ready = poll(watched, watched_count, WAKE_INTERVAL_MS);
    if (ready < 0 && errno != EINTR) stop(0);
    if (ready > 0 && watched[0].revents != 0) stop(0);  // the parent ended
  }

  // Let whatever the child left behind in the group go, without taking the host down with it.
  struct sigaction ignore = {0};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, NULL);
  kill(-getpgrp(), SIGTERM);

  if (WIFSIGNALED(status)) _exit(128 + WTERMSIG(status));
  _exit(WEXITSTATUS(status));
}

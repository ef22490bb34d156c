// Test helper run as the worker host's child: writes what it inherited to standard output, one
// "key=value" line each, and exits 0.
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Prints its arguments, environment, file mask, core limit, parent, group and signal dispositions
// in a fixed order, so a test can compare the output line by line.
extern char **environ;

// A null new action only queries. Exec resets handlers to default but keeps ignored signals
// ignored.
static const char *disposition(int signo) {
  struct sigaction current;
  if (sigaction(signo, NULL, &current) != 0) return "unknown";
  if (current.sa_handler == SIG_DFL) return "default";
  if (current.sa_handler == SIG_IGN) return "ignored";
  return "handled";
}

int main(int argc, char **argv) {
  for (int i = 0; i < argc; i++) printf("arg=%s\n", argv[i]);
  for (char **entry = environ; *entry != NULL; entry++) printf("env=%s\n", *entry);

  // The mask can only be read by replacing it; it stays 0 afterwards.
  const mode_t mask = umask(0);
  printf("umask=%03o\n", (unsigned)mask);

  struct rlimit core;
  if (getrlimit(RLIMIT_CORE, &core) == 0) {
    printf("core=%llu/%llu\n", (unsigned long long)core.rlim_cur, (unsigned long long)core.rlim_max);
  }
  printf("ppid=%d\n", (int)getppid());
  printf("pgid=%d\n", (int)getpgrp());
  printf("sigterm=%s\n", disposition(SIGTERM));
  printf("sigint=%s\n", disposition(SIGINT));
  printf("sighup=%s\n", disposition(SIGHUP));
  return 0;
}

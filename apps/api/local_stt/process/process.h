// Worker programs of the application (speech workers, the text worker, the audio converter) and
// the handle that owns one while it runs.
//
// Every worker runs as the leader of a process group of its own, under `quillo-worker-host` when
// that program lies in the worker program's folder, so that one kill of the group reaches the
// worker and everything it started, and the host kills the group when the application dies.
//
// The group is only ever signalled while its leader is unreaped: a reaped leader's id may already
// name another process group. `OwnedChild` keeps a process descriptor of the leader, asks whether
// it ended without reaping it, kills the group, and reaps last.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

#include "apps/api/helper_security/command.h"
#include "base/fs/error.h"
#include "base/fs/file.h"

namespace local_stt::process {

// A command for the worker program at `program`, ready for arguments and standard streams: the
// host in the same folder runs it when present (with `program` as its first argument), else the
// program runs itself. The child leads a new process group and gets the cleared environment, the
// umask 077 and no core dumps of helper_security::environment. Probes the file system; any thread.
helper_security::Command owned_command(const std::filesystem::path& program);

// Makes the command's child start in `dir` (a failure to enter it fails the start).
void run_in(helper_security::Command& command, const std::filesystem::path& dir);

// Writes every byte to a pipe into a child. When the child has closed its end, this fails with
// EPIPE instead of raising SIGPIPE, which would end the application. Blocks; any thread.
std::expected<void, base::fs::Error> write_to_child(base::fs::File& pipe, std::string_view bytes);

// A started group leader. The destructor kills the group and reaps the leader, so dropping the
// handle on any path ends the worker. Used by one thread at a time.
class OwnedChild {
 public:
  // Starts the command; it must make the child a group leader (owned_command does). Blocks until
  // the program was executed or failed to start.
  static std::expected<OwnedChild, base::fs::Error> spawn(const helper_security::Command& command);

  OwnedChild(OwnedChild&& other) noexcept;
  OwnedChild& operator=(OwnedChild&& other) noexcept;
  OwnedChild(const OwnedChild&) = delete;
  OwnedChild& operator=(const OwnedChild&) = delete;
  ~OwnedChild();

  pid_t pid() const { return child_.pid(); }
  base::fs::File& stdin_pipe() { return child_.stdin_pipe(); }
  base::fs::File& stdout_pipe() { return child_.stdout_pipe(); }
  base::fs::File& stderr_pipe() { return child_.stderr_pipe(); }

  // Whether the leader has ended, without reaping it. Never blocks.
  std::expected<bool, base::fs::Error> has_ended() const;
  // Blocks until the leader ended (true), or `timeout` passed or `stop` was requested (false).
  // No timeout waits without limit.
  bool wait_ended(std::optional<std::chrono::milliseconds> timeout, std::stop_token stop = {}) const;
  // SIGKILL to the whole group. Never blocks; a no-op once reaped.
  void kill_group() const;
  // Kills the group, waits for the leader and reaps it; its wait status. The handle is then empty.
  // Blocks until the leader has ended.
  std::expected<int, base::fs::Error> kill_and_reap();

 private:
  OwnedChild(helper_security::Child child, base::fs::File pidfd)
      : child_(std::move(child)), pidfd_(std::move(pidfd)) {}
  helper_security::Child child_;
  base::fs::File pidfd_;  // no descriptor once reaped
};

enum class Wake { readable, timed_out, stopped };
// Waits until `fd` is readable (or hung up), `timeout` passed or `stop` was requested. Blocks.
std::expected<Wake, base::fs::Error> wait_readable(int fd, std::optional<std::chrono::milliseconds> timeout,
                                                   std::stop_token stop = {});

}  // namespace local_stt::process

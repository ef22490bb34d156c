// A child process to be started: program, arguments, environment, standard streams and steps to
// run in the child between fork and exec. Used to start every worker program (speech workers, the
// text worker, the audio converter), directly or through the worker supervisor.
#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/file.h"

namespace helper_security {

enum class Stdio { inherit, null, pipe };

class Child;

class Command {
 public:
  explicit Command(std::string program) : program_(std::move(program)) {}

  Command& arg(std::string a) { args_.push_back(std::move(a)); return *this; }
  // The child gets no variable of this process (and none set so far on the command).
  Command& clear_env() { inherit_env_ = false; env_.clear(); return *this; }
  Command& env(std::string name, std::string value);
  Command& stdin_(Stdio s) { stdio_[0] = s; return *this; }
  Command& stdout_(Stdio s) { stdio_[1] = s; return *this; }
  Command& stderr_(Stdio s) { stdio_[2] = s; return *this; }
  // A step run in the child after fork, before exec. It must be async-signal-safe; it returns 0 or
  // an errno value, which makes the start fail with that error.
  Command& pre_exec(std::function<int()> step) { pre_exec_.push_back(std::move(step)); return *this; }

  const std::string& program() const { return program_; }
  const std::vector<std::pair<std::string, std::string>>& env_vars() const { return env_; }
  bool inherits_env() const { return inherit_env_; }

  // Starts the child. Fails with the error of fork, a pre-exec step or exec. Blocks until the child
  // has executed the program (or failed to).
  std::expected<Child, base::fs::Error> spawn() const;

 private:
  std::string program_;
  std::vector<std::string> args_;
  bool inherit_env_ = true;
  std::vector<std::pair<std::string, std::string>> env_;
  Stdio stdio_[3] = {Stdio::inherit, Stdio::inherit, Stdio::inherit};
  std::vector<std::function<int()>> pre_exec_;
};

// A started child. Its pipes (for streams set to Stdio::pipe) belong to the caller. The caller
// waits for it; dropping the handle neither kills nor reaps it.
class Child {
 public:
  pid_t pid() const { return pid_; }
  base::fs::File& stdin_pipe() { return fds_[0]; }
  base::fs::File& stdout_pipe() { return fds_[1]; }
  base::fs::File& stderr_pipe() { return fds_[2]; }
  // Waits for the child to end; gives its wait status (see waitpid(2)). Blocks.
  std::expected<int, base::fs::Error> wait();

 private:
  friend class Command;
  pid_t pid_ = -1;
  base::fs::File fds_[3];
};

// Reads a pipe to its end. Blocks.
std::expected<std::string, base::fs::Error> read_all(base::fs::File& pipe);

}  // namespace helper_security

#include "platform/dialog/secret_prompt_zenity.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "base/log/log.h"

namespace platform::dialog {
namespace {

// Reads the pipe to its end into `answer`; what does not fit is read and wiped, so the child never
// blocks on a full pipe.
void read_answer(int fd, SecretBuffer& answer) {
  std::array<char, 512> scratch;
  while (true) {
    auto room = answer.spare();
    const bool into_answer = !room.empty();
    char* target = into_answer ? room.data() : scratch.data();
    const std::size_t size = into_answer ? room.size() : scratch.size();
    const ssize_t n = ::read(fd, target, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (into_answer) {
      answer.commit(static_cast<std::size_t>(n));
    } else {
      answer.append(std::string_view(scratch.data(), static_cast<std::size_t>(n)));  // only marks the overflow
    }
  }
  wipe(scratch);
}

}  // namespace

std::expected<std::optional<SecretBuffer>, PromptFailure> ZenitySecretPrompt::ask(std::string_view title) {
  std::string title_arg = "--title=" + std::string(title);
  std::vector<char*> argv = {program_.data(), const_cast<char*>("--password"), title_arg.data(), nullptr};
  GPid pid = 0;
  int in_fd = -1, out_fd = -1;
  GError* error = nullptr;
  // Standard error goes nowhere: the toolkit's warnings are noise, and the answer is on standard
  // output only. Standard input is a pipe closed at once.
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL |
                                                         G_SPAWN_CLOEXEC_PIPES),
                                nullptr, nullptr, &pid, &in_fd, &out_fd, nullptr, &error)) {
    base::log::warning(std::string("key dialog could not start: ") + (error ? error->message : "unknown"));
    g_clear_error(&error);
    return std::unexpected(PromptFailure::unavailable);
  }
  ::close(in_fd);
  SecretBuffer answer(kMaxAnswerBytes);
  read_answer(out_fd, answer);
  ::close(out_fd);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  g_spawn_close_pid(pid);
  if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::optional<SecretBuffer>();
  return std::optional<SecretBuffer>(std::move(answer));
}

}  // namespace platform::dialog

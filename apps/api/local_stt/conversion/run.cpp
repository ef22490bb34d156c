/*
 * Starts the converter, collects its standard output until the pipe closes, then waits for it to
 * end and accepts the audio only on exit status 0. The output has to be drained before the wait,
 * because a converter blocked on a full pipe would never exit. One deadline covers both stages.
 */
#include "apps/api/local_stt/conversion/run.h"

#include <sys/wait.h>

#include <array>

#include "apps/api/local_stt/conversion/conversion.h"
#include "apps/api/local_stt/process/process.h"

namespace local_stt::conversion {
namespace {

using Clock = std::chrono::steady_clock;

transcription::ApiError failed() {
  return transcription::failure(transcription::ErrorCode::provider_failed,
                                "Audio conversion failed; saved audio is retained for retry.",
                                transcription::Retry::yes);
}

}  // namespace

transcription::Result<std::string> run(const helper_security::Command& command, std::chrono::milliseconds timeout,
                                       std::uint64_t max_bytes, std::stop_token stop) {
  auto child = process::OwnedChild::spawn(command);
  if (!child)
    return std::unexpected(transcription::failure(transcription::ErrorCode::provider_unavailable,
                                                  "Local ffmpeg runtime could not start.", transcription::Retry::yes));
  // From here every return drops `child`, which kills the converter's whole group and reaps it:
  // on success too, so nothing it left behind keeps running.
  if (child->pid() <= 1) return std::unexpected(failed());

  const auto deadline = Clock::now() + timeout;
  // Time left, never negative, rounded up so that a remainder of 0.4 ms waits 1 ms instead of
  // becoming zero early.
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  std::string out;
  std::array<char, 65'536> piece;
  auto& pipe = child->stdout_pipe();
  for (;;) {
    const auto woke = process::wait_readable(pipe.fd(), left(), stop);
    if (!woke) return std::unexpected(failed());
    if (*woke != process::Wake::readable) return std::unexpected(timed_out());
    // At most one byte past the cap is ever held.
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), max_bytes + 1 - out.size()));
    const auto n = pipe.read(std::span(piece.data(), room));
    if (!n) return std::unexpected(failed());
    // The room is at least one byte, because the size never exceeds the cap at this point, so a
    // read of zero can only mean the end of output.
    if (*n == 0) break;
    out.append(piece.data(), *n);
    if (out.size() > max_bytes) return std::unexpected(too_large());
  }
  // A process can close its output and keep running, so the end of the pipe does not prove that it
  // has finished.
  if (!child->wait_ended(left(), stop)) return std::unexpected(timed_out());
  // The converter has already ended here, so the status is its own and not the result of the kill.
  const auto status = child->kill_and_reap();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::unexpected(failed());
  return out;
}

}  // namespace local_stt::conversion

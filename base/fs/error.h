// The one error of the file layer: which call or step failed, on which path, and its errno. Every
// base::fs function returns Result<T> with it, so a caller that must hide the cause from its own
// answer can still log all of it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace base::fs {

struct Error {
  std::string op;    // the system call or step that failed
  std::string path;
  int code = 0;      // errno, or 0 for failures that are not system calls
  // "rename /d/a.tmp: No such file or directory (errno 2)".
  std::string describe() const;
};

template <class T>
using Result = std::expected<T, Error>;

// The error of the system call that just failed: reads errno, so call it before anything else can
// change errno.
Error error_from_errno(std::string op, const std::filesystem::path& path);

// Logs `error` as a warning through base/log, after `context` (what the caller was doing). For the
// places whose answer must drop the cause. Never throws; any thread.
void log_cause(std::string_view context, const Error& error) noexcept;

}  // namespace base::fs

#include "base/fs/error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/log/log.h"

namespace base::fs {

std::string Error::describe() const {
  if (code == 0) return fmt::format("{} {}", op, path);
  return fmt::format("{} {}: {} (errno {})", op, path, std::strerror(code), code);
}

Error error_from_errno(std::string op, const std::filesystem::path& path) {
  const int code = errno;
  return Error{std::move(op), path.string(), code};
}

void log_cause(std::string_view context, const Error& error) noexcept {
  try {
    base::log::warning(fmt::format("{}: {}", context, error.describe()));
  } catch (...) {
    // Formatting can only fail for want of memory; the line is lost, never the caller.
  }
}

}  // namespace base::fs

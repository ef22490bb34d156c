/*
 * Sends each log line to one process-wide sink, or to stderr while that sink is empty. One mutex
 * guards both the calls to the sink and its replacement by ScopedSink.
 */
#include "base/log/log.h"

#include <cstdio>
#include <mutex>

namespace base::log {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

Sink& current() {
  static Sink sink;
  return sink;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
  }
  return "error";
}

void write(Level level, std::string_view line) noexcept {
  try {
    std::lock_guard g(sink_mutex());
    if (current()) {
      // Runs with the mutex held, so a sink must not itself log or create a ScopedSink.
      current()(level, line);
      return;
    }
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(level_name(level).size()), level_name(level).data(),
                 static_cast<int>(line.size()), line.data());
  } catch (...) {
    // A sink that throws loses its line; logging must never take a caller down.
  }
}

ScopedSink::ScopedSink(Sink sink) {
  std::lock_guard g(sink_mutex());
  previous_ = std::exchange(current(), std::move(sink));
}

ScopedSink::~ScopedSink() {
  std::lock_guard g(sink_mutex());
  // Nested scopes must end in reverse order of creation, or an older sink comes back too early.
  current() = std::move(previous_);
}

}  // namespace base::log

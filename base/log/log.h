// The process's one log sink. Every module reports causes it must otherwise drop (a failed
// cleanup, a thread that threw, an error an answer hides) through here, never to stdout directly.
// Lines go to stderr by default; tests capture them with a ScopedSink. Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace base::log {

enum class Level { info, warning, error };

using Sink = std::function<void(Level, std::string_view line)>;

// Writes one line (a trailing newline is added by the sink). Never throws.
void write(Level level, std::string_view line) noexcept;

inline void info(std::string_view line) noexcept { write(Level::info, line); }
inline void warning(std::string_view line) noexcept { write(Level::warning, line); }
inline void error(std::string_view line) noexcept { write(Level::error, line); }

// Replaces the sink for its lifetime and restores the previous one afterwards. Meant for tests and
// for the programs' start-up; sinks may be called from any thread.
class ScopedSink {
 public:
  explicit ScopedSink(Sink sink);
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  Sink previous_;
};

std::string_view level_name(Level level);

}  // namespace base::log

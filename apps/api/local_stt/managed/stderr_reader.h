// Reads a speech worker's standard error line by line, with a bounded buffer whatever the worker
// writes: picks up the listener line and the backend and model markers, and notes what it saw in
// the runtime log. Secrets are redacted from each line before anything looks at it. Lines are
// never logged themselves.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/api/local_stt/managed/auth.h"
#include "apps/api/local_stt/managed/markers.h"
#include "base/fs/file.h"

namespace local_stt::managed {

struct StderrReading {
  auth::WorkerAuth secrets;
  SharedMarkers* markers = nullptr;
  std::string expected_file_name;
  bool nemo = false;
  std::function<void(std::string_view code)> push_log;
};

// The longest line kept; the rest of a longer line is read as the next line.
inline constexpr std::size_t kMaxStderrLine = 4096;

// Handles one raw line (without its line feed).
void handle_stderr_line(std::string_view line, const StderrReading& reading);

// Reads `stream` until it ends, a read fails or `stop` is requested. Blocks; run on its own thread.
void read_stderr(base::fs::File& stream, const StderrReading& reading, std::stop_token stop);

}  // namespace local_stt::managed

/*
 * Turns a worker's stderr into markers and diagnostic codes: the reader cuts the byte stream into
 * bounded lines, and each is redacted before it is examined.
 */
#include "apps/api/local_stt/managed/stderr_reader.h"

#include <array>

#include "apps/api/local_stt/process/process.h"

namespace local_stt::managed {

void handle_stderr_line(std::string_view raw, const StderrReading& reading) {
  while (!raw.empty() && (raw.back() == ' ' || (raw.back() >= '\t' && raw.back() <= '\r'))) raw.remove_suffix(1);
  // Redaction comes first, so the markers are only ever fed text without the known secrets.
  const std::string line = reading.secrets.redact(std::string(raw));
  if (auto port = listener_port(line)) {
    reading.markers->update([&](Markers& m) { m.port = port; });
    return;
  }
  Markers now;
  reading.markers->update([&](Markers& m) {
    if (reading.nemo)
      m.observe_nemo(line);
    else
      m.observe(line, reading.expected_file_name);
    // Copied out so that `push_log` runs after the update has ended.
    now = m;
  });
  if (reading.push_log)
    for (auto code : now.log_codes()) reading.push_log(code);
}

void read_stderr(base::fs::File& stream, const StderrReading& reading, std::stop_token stop) {
  std::array<char, 8192> buffer;
  std::string line;
  for (;;) {
    auto woke = process::wait_readable(stream.fd(), std::nullopt, stop);
    // A stop or failed wait drops the unfinished line; end of stream or a read error below still
    // handles it.
    if (!woke.has_value() || *woke != process::Wake::readable) return;
    auto n = stream.read(buffer);
    if (!n.has_value() || *n == 0) break;
    for (std::size_t i = 0; i < *n; ++i) {
      const char c = buffer[i];
      if (c == '\n' || line.size() == kMaxStderrLine) {
        // A full line without its end is handled as it is, and the rest follows as a line of its own.
        handle_stderr_line(line, reading);
        line.clear();
      }
      if (c != '\n') line += c;
    }
  }
  if (!line.empty()) handle_stderr_line(line, reading);
}

}  // namespace local_stt::managed

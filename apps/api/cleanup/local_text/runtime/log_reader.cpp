/*
 * Turns the worker's log stream into one number in a shared atomic. `read_log` gathers bytes into
 * lines and passes them to `offloaded_layers_in`; lines without a count leave the stored value
 * alone.
 */
#include "apps/api/cleanup/local_text/runtime/log_reader.h"

#include <array>
#include <charconv>
#include <string>

#include "apps/api/local_stt/process/process.h"

namespace cleanup::local_text::runtime {
namespace {

constexpr std::size_t kPieceBytes = 8 * 1024;
constexpr std::size_t kLineBytes = 16'385;

void take_line(std::string_view line, std::atomic<std::int32_t>& offloaded) {
  if (auto layers = offloaded_layers_in(line)) offloaded.store(*layers, std::memory_order_release);
}

}  // namespace

std::optional<std::int32_t> offloaded_layers_in(std::string_view line) {
  // Invalid UTF-8 would be replaced before matching; the markers are ASCII, so a replacement never
  // creates or breaks one and the bytes can be matched as they are.
  if (line.find("layers to GPU") == std::string_view::npos) return std::nullopt;
  // For example, "offloaded 33/37 layers to GPU" gives 33: the text after the 10 characters of the
  // marker, up to the slash.
  auto start = line.find("offloaded ");
  if (start == std::string_view::npos) return std::nullopt;
  auto number = line.substr(start + 10);
  number = number.substr(0, number.find('/'));
  // `from_chars` takes a minus sign but not a plus sign.
  if (number.starts_with('+')) number.remove_prefix(1);
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole piece must be a number, so "33 of 37" is refused.
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) return std::nullopt;
  return value;
}

void read_log(base::fs::File& pipe, std::atomic<std::int32_t>& offloaded, std::stop_token stop) {
  std::array<char, kPieceBytes> piece{};
  std::string line;
  while (!stop.stop_requested()) {
    auto woke = local_stt::process::wait_readable(pipe.fd(), std::nullopt, stop);
    if (!woke || *woke != local_stt::process::Wake::readable) break;
    auto got = pipe.read(piece);
    if (!got || *got == 0) break;
    for (std::size_t i = 0; i < *got; ++i) {
      if (piece[i] == '\n') {
        take_line(line, offloaded);
        line.clear();
        continue;
      }
      line.push_back(piece[i]);
      // Bounds the memory a stream without line feeds can take.
      if (line.size() == kLineBytes) {
        take_line(line, offloaded);
        line.clear();
      }
    }
  }
  // The stream may end without a final line feed, so the remainder is still examined.
  if (!line.empty()) take_line(line, offloaded);
}

}  // namespace cleanup::local_text::runtime

/*
 * Provides a body stream over bytes in memory and a loop that gathers any stream into one string,
 * both relying on an empty chunk as the end mark.
 */
#include "platform/shell/window_shell.h"

namespace platform::shell {
namespace {

class BytesStream final : public BodyStream {
 public:
  explicit BytesStream(std::string bytes) : bytes_(std::move(bytes)) {}
  // "abc" is handed out whole, then the emptied member gives the end mark on later reads.
  std::expected<std::string, std::string> read() override { return std::exchange(bytes_, {}); }

 private:
  std::string bytes_;
};

}  // namespace

std::unique_ptr<BodyStream> bytes_stream(std::string bytes) { return std::make_unique<BytesStream>(std::move(bytes)); }

std::expected<std::string, std::string> read_all(BodyStream& stream) {
  std::string all;
  for (;;) {
    auto chunk = stream.read();
    // Chunks gathered before the failure are discarded.
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (chunk->empty()) return all;
    all += *chunk;
  }
}

}  // namespace platform::shell

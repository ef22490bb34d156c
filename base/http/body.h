// Request bodies of known length: from memory, from a file, or from a generator. The client reads
// a body in pieces while it sends, so a 200 MB file keeps memory flat. A source that produces more
// or fewer bytes than its declared size fails the transfer (kind `other`) instead of sending a
// request whose framing lies. A source is used by one transfer at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/fs/error.h"

namespace base::http {

class BodySource {
 public:
  virtual ~BodySource() = default;
  // The exact number of bytes the body holds; sent as Content-Length.
  virtual std::uint64_t size() const = 0;
  // Fills at most out.size() bytes and says how many; 0 only at the end. An error ends the
  // transfer with the text as its cause. Blocks as long as producing the bytes takes.
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read(std::span<char> out) = 0;
  // Starts again from the first byte, for a request that must be sent again (a reused connection
  // the server had closed, a followed 307 or 308). False when the source cannot.
  virtual bool rewind() { return false; }
};

std::shared_ptr<BodySource> memory_body(std::string bytes);

// The file's current size is the body's size; a file that changes size while it is sent fails the
// transfer. Blocking (opens the file); any thread.
[[nodiscard]] base::fs::Result<std::shared_ptr<BodySource>> file_body(const std::filesystem::path& path);

// `next` fills a piece as BodySource::read does; `restart`, when given, rewinds it.
using Generator = std::function<std::expected<std::size_t, std::string>(std::span<char> out)>;
std::shared_ptr<BodySource> generated_body(std::uint64_t size, Generator next,
                                           std::function<bool()> restart = {});

}  // namespace base::http

// A streaming reader of multipart/form-data request bodies: the parts in order, each with its
// field name, and each part's content as a stream of pieces, never the whole body in memory. Only
// what the recording upload needs: names from `content-disposition`; other part headers, content
// types and file names are not looked at. One reader per body, used by one thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "apps/api/http/body.h"

namespace recordings::multipart {

// The `boundary` of a `multipart/form-data` content type; nothing for any other type, for
// malformed parameters, and for a boundary missing, given twice or outside RFC 2046's rule.
std::optional<std::string> boundary_of(std::string_view content_type);

enum class Error {
  malformed,  // not a multipart body, or it ended inside a part
  timed_out,  // nothing arrived before the deadline
  failed,     // the body itself failed (broken off, over its length cap, idle)
};

class Reader {
 public:
  Reader(::http::Body& body, std::string boundary);

  // Moves to the next part, skipping what is left of the current one: its field name, or nothing
  // after the closing delimiter.
  std::expected<std::optional<std::string>, Error> next_part(base::Clock::Instant deadline);
  // The next piece of the current part's content, at most `max` bytes; empty at the part's end.
  std::expected<std::string, Error> read(std::size_t max, base::Clock::Instant deadline);
  // After the closing delimiter: waits for the end of the body (an epilogue is skipped).
  std::expected<void, Error> finish(base::Clock::Instant deadline);

 private:
  enum class State { preamble, content, between, closed };

  // Pulls one more frame into the buffer; false at the end of the body.
  std::expected<bool, Error> fill(base::Clock::Instant deadline);
  void compact();

  ::http::Body& body_;
  std::string delimiter_;  // CRLF "--" boundary
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  State state_ = State::preamble;
};

}  // namespace recordings::multipart

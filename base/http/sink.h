// Where a streamed answer goes. The client tells the sink the final answer's head first, then
// hands it the body in pieces as they arrive; nothing is buffered in between, so a download of any
// size keeps memory flat. Called on the thread that runs the transfer.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/http/error.h"

namespace base::http {

// `stop` ends the transfer early without an error: the caller has read what it needs.
enum class Flow { more, stop };

class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // The status and headers of the final answer (never a followed redirect or a 1xx), before any
  // byte of its body. An error ends the transfer (kind `other`, the text as its cause).
  [[nodiscard]] virtual std::expected<Flow, std::string> begin(const Head& head) {
    (void)head;
    return Flow::more;
  }
  [[nodiscard]] virtual std::expected<Flow, std::string> write(std::string_view bytes) = 0;
};

}  // namespace base::http

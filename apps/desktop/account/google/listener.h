// The browser sign-in attempt from start to end: a loopback listener on 127.0.0.1 at a port the
// system picks, the authorization page opened in the browser, the one callback taken, the code
// exchanged. The listener is a plain TCP socket with our own head reader rather than an HTTP
// server library: the byte limits, the Host rule and the exact reply bytes are ours to fix, and a
// server library would decide them for us. One poll loop serves every connection (no thread per
// connection); parsed requests are answered one at a time, in order, by the loop itself.
//
// The loop ends at the first callback that carries the attempt's state with a code or an error,
// when `stop` is requested (cancelled), when the attempt's 180 seconds pass on the client's clock
// (timed_out), or when the opener answers false (unavailable). The listener is closed before the
// exchange starts; the exchange is abandoned through the same stop token. Blocks; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "apps/desktop/account/google/client.h"
#include "base/runtime/executor.h"

namespace account::google {

struct ListenerOptions {
  // Runs the browser opener, which may block until the browser exits.
  std::shared_ptr<base::runtime::Executor> blocking;
  // A request head must end (a blank line) within these many bytes and this time.
  std::size_t head_limit = 8192;
  std::chrono::milliseconds head_time{std::chrono::seconds(10)};
  // Called with the port once the listener is bound (tests).
  std::function<void(std::uint16_t)> on_listening;
};

std::expected<SignedIn, ErrorKind> run_attempt(const Client& client,
                                               const std::function<bool(const std::string&)>& opener,
                                               std::stop_token stop, const ListenerOptions& options);

struct Head {
  std::string method;
  std::string target;
  std::string host;
};
// A complete request head (up to and including its blank line): the request line's method and
// target and the one Host value; nothing when it is not valid UTF-8, its request line is not three
// parts with an HTTP/1.x version, or it has no Host line or more than one.
std::optional<Head> parse_head(std::string_view buffer);

}  // namespace account::google

// One HTTP request as the client sends it. Deadlines and the answer cap have defaults from the
// client; a request may tighten or widen them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/body.h"

namespace base::http {

struct Header {
  std::string name;
  std::string value;
  // Kept out of every log line and error text. Authorization, Proxy-Authorization, Cookie and
  // x-goog-api-key (and the client's own list) are sensitive whatever this says.
  bool sensitive = false;
};

struct Request {
  std::string method = "GET";
  std::string url;  // http or https only
  std::vector<Header> headers;
  // Sent with its size as Content-Length; none means no body.
  std::shared_ptr<BodySource> body;
  // Resumes a download: asks for the answer from this byte on ("Range: bytes=N-"). The answer's
  // status says what came: 206 with Content-Range (see parse_content_range), or 200 for the whole.
  std::optional<std::uint64_t> range_from;
  // Redirects are not followed unless asked. Followed ones: at most 5, http and https only;
  // sensitive headers are dropped when the redirect leaves the request's origin.
  bool follow_redirects = false;
  std::optional<std::chrono::milliseconds> connect_timeout;  // default: the client's
  std::optional<std::chrono::milliseconds> total_timeout;    // default: the client's; zero: none
  // Fails the transfer (kind `timeout`) when no byte moves either way for this long once the
  // connection is made; for long downloads that have no total deadline. Default: the client's.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // With follow_redirects: only redirects to https are followed, at most this many; any other
  // redirect fails (kind `other`) with the redirect's head, for the caller to judge.
  std::optional<int> https_redirects_only;
  // Where to connect instead of what the URL names, as "HOST:PORT:CONNECT-HOST:CONNECT-PORT"
  // entries (libcurl's connect-to). The URL, the Host header and the name the certificate must
  // carry stay those of the URL, so a caller's rules on addresses still see the real address.
  std::vector<std::string> connect_to;
  // The largest answer body accepted: a larger Content-Length fails before any body byte, and a
  // body without one fails as soon as it passes the cap (kind `too_large`). Default: the client's.
  std::optional<std::uint64_t> max_answer_bytes;
};

// "bytes 100-199/1000" → first byte 100, last 199, total 1000 (nullopt for "*"). Nothing when the
// value is not a satisfied byte range.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// True for the names always treated as sensitive, a header marked so, or a name in `extra`.
bool is_sensitive(const Header& header, std::span<const std::string> extra = {});

// The URL as it may appear in a message: scheme, host, port and path, without user name,
// password, query or fragment (a query may carry a key). "<malformed URL>" when it does not parse.
std::string safe_url(std::string_view url);

// The URL with its path replaced by `path`, everything else kept; none when it does not parse.
std::optional<std::string> with_path(std::string_view url, std::string_view path);

// One line for diagnostics: method, safe URL, each header with sensitive values shown as
// "<hidden>", and the body's size. For callers that log what they send.
std::string describe(const Request& request, std::span<const std::string> extra_sensitive = {});

}  // namespace base::http

/*
 * Downloads one address into memory under a byte limit and turns failures into sentences for the
 * user. client() builds the HTTP client from the transport settings, and fetch() streams the
 * answer through a LimitedSink that holds the body and remembers why it refused a chunk. When the
 * stream ends, fetch() weighs cancellation, the status, the sink's own refusal and the transport
 * error in that order, so the most telling cause decides the sentence.
 */
#include "apps/desktop/updates/security/fetch.h"

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "apps/desktop/updates/security/build_settings.h"

namespace update_security {
namespace {

// Collects the body, refusing what would pass the limit and reporting a failed allocation as a
// sentence instead of letting it end the process.
class LimitedSink final : public base::http::AnswerSink {
 public:
  // The callback is kept by reference and must outlive the sink. In fetch() it does, since the
  // sink is a local there.
  LimitedSink(std::uint64_t limit, const Progress& progress) : limit_(limit), progress_(progress) {}

  std::expected<base::http::Flow, std::string> begin(const base::http::Head& head) override {
    // Another status ends here with its head; its body is never read.
    if (head.status != 200) return base::http::Flow::stop;
    return base::http::Flow::more;
  }

  // Takes a chunk whole or not at all, so body never grows past the limit. With a limit of 65,536
  // and 65,000 bytes held, a chunk of 536 is accepted and one of 537 is refused.
  std::expected<base::http::Flow, std::string> write(std::string_view chunk) override {
    // The comparison keeps the unsigned subtraction from wrapping round.
    const std::uint64_t room = limit_ > body.size() ? limit_ - body.size() : 0;
    if (chunk.size() > room) {
      // The reason is also kept in the sink, so that fetch() can report it without relying on how
      // the client passes the error on.
      failure = std::string(kTooLarge);
      return std::unexpected(*failure);
    }
    try {
      body.append(chunk);
    } catch (const std::bad_alloc&) {
      failure = std::string(kNoMemory);
      return std::unexpected(*failure);
    } catch (const std::length_error&) {
      // append throws this when the string would pass its maximum size; for the user that is the
      // same lack of memory.
      failure = std::string(kNoMemory);
      return std::unexpected(*failure);
    }
    // Called after the append, so the count includes this chunk. An empty callback is skipped.
    if (progress_) progress_(body.size());
    return base::http::Flow::more;
  }

  std::string body;  // starts empty and grows as chunks arrive, never reserved from a declared length
  std::optional<std::string> failure;

 private:
  std::uint64_t limit_;
  const Progress& progress_;
};

}  // namespace

Result<Client> client(const Transport& transport) {
  base::http::ClientOptions options;
  options.connect_timeout = transport.connect_timeout;
  options.stall_timeout = transport.read_timeout;
  options.total_timeout = transport.total_timeout;
  options.ca_file = transport.ca_file;
  auto http = base::http::Client::create(std::move(options));
  // The cause is dropped: callers get the same sentence as for a failed authentication.
  if (!http) return std::unexpected(invalid());
  // connect_to travels beside the HTTP client because fetch() sets it on each request.
  return Client{std::move(*http), transport.connect_to};
}

// The first match wins, so single statuses come before the ranges and the general sentence comes
// last. Any 3xx counts as a redirect, even 304. 204 and 206 report success in HTTP but bring no
// complete release, so they get sentences of their own.
std::string response_error(std::uint16_t status) {
  if (status == 204) return "The update server returned no release metadata (HTTP 204). Try again later.";
  if (status == 206) return "The update server returned an incomplete response (HTTP 206). Try again.";
  if (status >= 300 && status <= 399)
    return "The update server returned a redirect. Pellwick Ziduvid requires a direct, verified download address.";
  if (status == 401 || status == 403)
    return fmt::format("The update server denied access (HTTP {}). Try again later or contact release support.", status);
  if (status == 404) return "The requested update feed or download has not been published (HTTP 404). Try again later.";
  if (status == 429) return "The update server received too many requests (HTTP 429). Wait a moment before checking again.";
  if (status >= 500 && status <= 599)
    return fmt::format("The update server is temporarily unavailable (HTTP {}). Try again later.", status);
  return fmt::format("The update server returned an unexpected response (HTTP {}).", status);
}

// Only a connection failure names the host, because that is what the user can check. Kinds without
// a case of their own share the general sentence.
std::string connection_error(const base::http::Error& error, std::string_view host) {
  switch (error.kind) {
    case base::http::ErrorKind::timeout:
      return "The update server did not respond in time. Try again.";
    case base::http::ErrorKind::connection:
      return fmt::format(
          "Pellwick Ziduvid could not connect securely to the update server. Check access to {}, including any VPN or "
          "proxy.",
          host);
    default:
      return "Pellwick Ziduvid could not complete the update request. Try again.";
  }
}

std::expected<std::string, FetchError> fetch(const Client& client, const Address& address, std::uint64_t limit,
                                             std::stop_token stop, const Progress& progress) {
  // A token cancelled beforehand sends no request at all.
  if (stop.stop_requested()) return std::unexpected(FetchError{true, {}});
  base::http::Request request;
  request.url = address.text;
  request.connect_to = client.connect_to;
  request.max_answer_bytes = limit;  // a larger declared length fails before any body byte
  LimitedSink sink(limit, progress);
  auto head = client.http->stream(request, sink, stop);
  if (!head) {
    const auto& error = head.error();
    // Cancellation is tested first, since stopping a transfer can also surface as some other
    // error. The token is asked as well as the error kind.
    if (error.kind == base::http::ErrorKind::cancelled || stop.stop_requested())
      return std::unexpected(FetchError{true, {}});
    // Without a head no answer arrived, so the transport error is all there is to report.
    if (!error.head) return std::unexpected(FetchError{false, connection_error(error, settings::kUpdateHost)});
    // A status other than 200 is judged by its status, whatever happened to its body.
    if (error.head->status != 200)
      return std::unexpected(FetchError{false, response_error(static_cast<std::uint16_t>(error.head->status))});
    // Comes before the error kind because the sink knows whether the limit or memory was the
    // cause.
    if (sink.failure) return std::unexpected(FetchError{false, *sink.failure});
    // Covers a declared length over the limit, where the sink never saw a chunk.
    if (error.kind == base::http::ErrorKind::too_large) return std::unexpected(FetchError{false, std::string(kTooLarge)});
    return std::unexpected(FetchError{false, std::string(kInterrupted)});
  }
  // Reached when begin() ended the transfer on another status. Clamping comes before the narrowing
  // cast, so 70,000 becomes 65,535 and does not wrap to 4,464.
  if (head->status != 200)
    return std::unexpected(FetchError{false, response_error(static_cast<std::uint16_t>(std::clamp(head->status, 0, 65535)))});
  // A token cancelled as the last chunk arrived still means the caller gave up.
  if (stop.stop_requested()) return std::unexpected(FetchError{true, {}});
  // A member is not moved implicitly on return; without the move the whole body would be copied.
  return std::move(sink.body);
}

}  // namespace update_security

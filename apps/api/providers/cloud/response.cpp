/*
 * Sends one request and keeps two questions apart: `exchange` finds out whether an answer arrived
 * and collects its body through the sink, and `response_json` judges the status and parses. The
 * sink's cap depends on the status stored by `begin`, so that call has to come before `write`.
 * Between the two steps a caller can still read the answer's headers.
 */
#include "apps/api/providers/cloud/response.h"

#include <charconv>

#include "apps/api/providers/cloud/errors.h"

namespace providers::cloud {

// Only a time-out keeps its own kind; the other transport errors become the general failure.
transcription::ApiError transport_error(const base::http::Error& error) {
  return transport_error(error.kind == base::http::ErrorKind::timeout ? Transport::timed_out : Transport::failed);
}

namespace {

bool success(int status) { return status >= 200 && status <= 299; }

// Keeps a 2xx body within its cap and the start of a 429 body; stops reading anything else.
class AnswerSink final : public base::http::AnswerSink {
 public:
  std::expected<base::http::Flow, std::string> begin(const base::http::Head& head) override {
    status_ = head.status;
    if (success(status_)) {
      // A declared length above the cap stops the transfer before its body is taken in. A length
      // that is absent, malformed or too big for 64 bits falls through, and `write` then counts
      // the bytes that arrive.
      if (auto length = head.headers.find("content-length")) {
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
        if (ec == std::errc() && end == length->data() + length->size() && n > kMaxAnswerBytes) {
          too_large_ = true;
          return base::http::Flow::stop;
        }
      }
      return base::http::Flow::more;
    }
    return status_ == 429 ? base::http::Flow::more : base::http::Flow::stop;
  }
  std::expected<base::http::Flow, std::string> write(std::string_view bytes) override {
    const std::uint64_t cap = success(status_) ? kMaxAnswerBytes : kMaxRateLimitBody;
    // Keeps at most one byte more than the cap, and that byte marks the body as too large. With a
    // cap of 16,384 and 16,000 bytes held, a piece of 1,000 adds 385 and makes 16,385; a body of
    // exactly 16,384 passes.
    body_.append(bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), cap + 1 - std::min<std::uint64_t>(cap + 1, body_.size())))));
    if (body_.size() > cap) {
      too_large_ = true;
      return base::http::Flow::stop;
    }
    return base::http::Flow::more;
  }

  std::string body_;
  bool too_large_ = false;
  int status_ = 0;
};

}  // namespace

transcription::Result<Exchange> exchange(const base::http::Client& client, const base::http::Request& request,
                                         std::stop_token stop) {
  AnswerSink sink;
  auto head = client.stream(request, sink, stop);
  Exchange out;
  if (!head) {
    // A failure while a 2xx body was read is a transport failure; a 429 body cut short is only
    // less to look at.
    if (!head.error().head || success(head.error().head->status) || sink.status_ == 0)
      return std::unexpected(transport_error(head.error()));
    // Reached only with a status outside 2xx that the sink has seen, so the status can still be
    // judged, with whatever part of the body arrived.
    out.head = *head.error().head;
  } else {
    out.head = std::move(*head);
  }
  out.body = std::move(sink.body_);
  out.body_too_large = sink.too_large_;
  return out;
}

transcription::Result<base::json::Value> response_json(const Exchange& answer, std::uint64_t now_ms) {
  const int status = answer.head.status;
  if (success(status)) {
    if (answer.body_too_large) return std::unexpected(invalid_response());
    auto value = base::json::parse_value(answer.body);
    if (!value) return std::unexpected(invalid_response());
    return std::move(*value);
  }
  std::optional<std::string_view> body;
  // Other statuses pass no body on, and a 429 body above its cap is left out rather than handed
  // over cut short.
  if (status == 429 && !answer.body_too_large) body = answer.body;
  return std::unexpected(status_error(status, answer.head.headers.find("retry-after"), body, now_ms));
}

}  // namespace providers::cloud

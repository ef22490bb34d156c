/*
 * Performs one blocking request per call and reduces the outcome to a status with a JSON value, or
 * to a Failure. The time and size limits are set on the client and again on each request, and the
 * answer streams into a sink that belongs to that call. Only after the stream has ended well is
 * the collected text parsed.
 */
#include "apps/desktop/account/cleanup/transport.h"

#include <chrono>

#include "base/json/writer.h"

namespace account::cleanup {
namespace {

constexpr std::chrono::seconds kTotal{30};

// Keeps the answer in memory and refuses it as soon as it passes the cap, whatever its head said.
class Capped final : public base::http::AnswerSink {
 public:
  // The size is checked before appending, so `body` never grows past the cap: exactly 65,536 bytes
  // pass, and one more is refused. The error ends the stream, and the flag tells `send` why.
  std::expected<base::http::Flow, std::string> write(std::string_view bytes) override {
    if (body.size() + bytes.size() > kMaxAnswerBytes) {
      too_large = true;
      return std::unexpected(std::string("answer larger than 65536 bytes"));
    }
    body.append(bytes);
    return base::http::Flow::more;
  }
  std::string body;
  bool too_large = false;
};

}  // namespace

std::shared_ptr<Http> Http::create() {
  base::http::ClientOptions options;
  options.total_timeout = kTotal;
  options.max_answer_bytes = kMaxAnswerBytes;
  auto client = base::http::Client::create(std::move(options));
  if (!client) return nullptr;
  return std::make_shared<Http>(std::move(*client));
}

std::expected<Answer, Failure> Http::send(bool post, const std::string& url, const std::string& token,
                                          const std::optional<base::json::Value>& body, std::stop_token stop) {
  base::http::Request request;
  request.method = post ? "POST" : "GET";
  request.url = url;
  request.follow_redirects = false;
  request.total_timeout = kTotal;
  request.max_answer_bytes = kMaxAnswerBytes;
  request.headers.push_back({"Authorization", "Bearer " + token, true});
  if (body) {
    std::string text;
    base::json::TextWriter writer(text);
    writer.value(*body);
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = base::http::memory_body(std::move(text));
  }
  Capped sink;
  auto head = client_->stream(request, sink, stop);
  if (!head) {
    // Both signs of an oversized answer are checked, so a refusal by the sink counts as one
    // whatever kind the client reports for it. Every other stream error becomes offline.
    if (sink.too_large || head.error().kind == base::http::ErrorKind::too_large)
      return std::unexpected(Failure::invalid_response);
    return std::unexpected(Failure::offline);
  }
  // An HTTP error status is still an Answer, not a Failure: a 409 with the text "not json" returns
  // 409 and null, and the caller maps the status.
  auto value = base::json::parse_value(sink.body);
  return Answer{head->status, value ? std::move(*value) : base::json::Value(nullptr)};
}

}  // namespace account::cleanup

/*
 * Sends one identity request as a blocking POST and turns whatever comes back into a JSON object
 * or a single error kind. The body's variant picks the content type and encoding; the answer is
 * then judged by transport result, status and JSON shape, in that order.
 */
#include "apps/desktop/account/google/transport.h"

#include <chrono>

#include "apps/desktop/account/google/answers.h"
#include "base/json/writer.h"

namespace account::google {

std::shared_ptr<Http> Http::create() {
  base::http::ClientOptions options;
  options.total_timeout = std::chrono::seconds(15);
  options.max_answer_bytes = kMaxAnswerBytes;
  auto client = base::http::Client::create(std::move(options));
  if (!client) return nullptr;
  return std::make_shared<Http>(std::move(*client));
}

std::expected<base::json::Value, ErrorKind> Http::post(const std::string& url, const Body& body,
                                                       std::stop_token stop) {
  base::http::Request request;
  request.method = "POST";
  request.url = url;
  // A 3xx is not followed: it falls outside 200-299 below and ends as a refusal.
  request.follow_redirects = false;
  request.total_timeout = std::chrono::seconds(15);
  request.max_answer_bytes = kMaxAnswerBytes;
  if (const auto* form = std::get_if<FormPairs>(&body)) {
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
    request.body = base::http::memory_body(form_encode(*form));
  } else {
    request.headers.push_back({"Content-Type", "application/json", false});
    std::string text;
    base::json::TextWriter writer(text);
    writer.value(std::get<base::json::Value>(body));
    request.body = base::http::memory_body(std::move(text));
  }
  // The form and the JSON carry codes and tokens: the whole body is kept out of every message.
  auto answer = client_->send(request, stop);
  // An answer over the cap did arrive, so it counts as invalid; every other send error reads as
  // offline.
  if (!answer) {
    if (answer.error().kind == base::http::ErrorKind::too_large) return std::unexpected(ErrorKind::invalid_response);
    return std::unexpected(ErrorKind::offline);
  }
  const bool ok = answer->status >= 200 && answer->status <= 299;
  auto value = base::json::parse_value(answer->body);
  // The status decides first: a 502 with an HTML page goes to refusal without a value, while a 200
  // with the same page is an invalid response.
  if (!value) {
    if (!ok) return std::unexpected(refusal(answer->status, nullptr));
    return std::unexpected(ErrorKind::invalid_response);
  }
  if (!ok) return std::unexpected(refusal(answer->status, *value));
  // Valid JSON such as `[]` or `3` is still refused, so callers can look up members at once.
  if (!value->is_object()) return std::unexpected(ErrorKind::invalid_response);
  return std::move(*value);
}

}  // namespace account::google

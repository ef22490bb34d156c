/*
 * Makes the two random secrets of a worker start, puts the token on outgoing requests and accepts
 * an answer only if it echoes the instance id. send authorizes the request, reports a transport
 * failure first and checks identity only once there is an answer to read.
 */
#include "apps/api/local_stt/managed/auth.h"

#include "base/uuid.h"

namespace local_stt::managed::auth {
namespace {

std::string simple_form(const base::Uuid& uuid) {
  std::string text = uuid.to_string();
  // A UUID's text has 36 characters; without its 4 hyphens 32 remain, so two make 64.
  std::erase(text, '-');
  return text;
}

std::string two_uuids() { return simple_form(base::Uuid::v4()) + simple_form(base::Uuid::v4()); }

void replace_all(std::string& text, const std::string& secret) {
  // An empty secret would match at every position and the loop below would never end.
  if (secret.empty()) return;
  static constexpr std::string_view kRedacted = "[redacted]";
  // The search resumes behind the inserted marker, so replaced text is not scanned again.
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size()))
    text.replace(at, secret.size(), kRedacted);
}

}  // namespace

WorkerAuth WorkerAuth::generate() { return WorkerAuth{two_uuids(), two_uuids()}; }

base::http::Request WorkerAuth::authorize(base::http::Request request) const {
  request.headers.push_back({"Authorization", "Bearer " + token, true});
  return request;
}

std::expected<base::http::Response, WorkerAuth::SendError> WorkerAuth::send(const base::http::Client& client,
                                                                            base::http::Request request,
                                                                            std::stop_token stop) const {
  auto answer = client.send(authorize(std::move(request)), std::move(stop));
  if (!answer.has_value()) return std::unexpected(SendError{Failure::transport, std::move(answer).error()});
  auto echoed = answer->headers.find("x-quillo-instance");
  if (!echoed.has_value() || *echoed != instance) return std::unexpected(SendError{Failure::identity_mismatch, {}});
  return std::move(*answer);
}

std::string WorkerAuth::redact(std::string text) const {
  replace_all(text, token);
  replace_all(text, instance);
  return text;
}

}  // namespace local_stt::managed::auth

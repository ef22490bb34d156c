// The transport of the account service and Firestore requests: one GET or POST with the account's
// ID token as bearer token and an optional JSON body, answered by the status and the body as JSON
// (a body that is not JSON reads as null). Http is the production one on the shared HTTP client:
// 30 seconds per request in all, no redirects (the token never reaches another host), and answers
// read through a sink that refuses them past 65,536 bytes. Nothing of a token, a body or an answer
// is logged. Blocks; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "apps/desktop/account/cleanup/records.h"
#include "base/http/client.h"
#include "base/json/document.h"

namespace account::cleanup {

inline constexpr std::uint64_t kMaxAnswerBytes = 65536;

struct Answer {
  int status = 0;
  base::json::Value body;
};

class Api {
 public:
  virtual ~Api() = default;
  // `post` false sends a GET. Fails with offline (not sent, or not read to the end) or
  // invalid_response (an answer past kMaxAnswerBytes).
  [[nodiscard]] virtual std::expected<Answer, Failure> send(bool post, const std::string& url,
                                                            const std::string& token,
                                                            const std::optional<base::json::Value>& body,
                                                            std::stop_token stop) = 0;
};

class Http final : public Api {
 public:
  // Nothing when the HTTP client cannot be set up.
  static std::shared_ptr<Http> create();
  explicit Http(std::shared_ptr<base::http::Client> client) : client_(std::move(client)) {}
  [[nodiscard]] std::expected<Answer, Failure> send(bool post, const std::string& url, const std::string& token,
                                                    const std::optional<base::json::Value>& body,
                                                    std::stop_token stop) override;

 private:
  std::shared_ptr<base::http::Client> client_;
};

}  // namespace account::cleanup

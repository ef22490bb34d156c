// The identity requests' transport: one POST with a form or a JSON body, answered by a JSON object
// or the error kind the answer means. Http is the production one, on the shared HTTP client: no
// redirects, 15 seconds per request in all, answers capped at 65,536 bytes, stopped by the stop
// token. Nothing of a body, a token or an answer is logged. Blocks; any thread.
#pragma once

#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

#include "apps/desktop/account/google/form.h"
#include "apps/desktop/account/types.h"
#include "base/http/client.h"
#include "base/json/document.h"

namespace account::google {

using Body = std::variant<FormPairs, base::json::Value>;

class Transport {
 public:
  virtual ~Transport() = default;
  [[nodiscard]] virtual std::expected<base::json::Value, ErrorKind> post(const std::string& url, const Body& body,
                                                                         std::stop_token stop) = 0;
};

inline constexpr std::uint64_t kMaxAnswerBytes = 65536;

class Http final : public Transport {
 public:
  // Nothing when the HTTP client cannot be set up.
  static std::shared_ptr<Http> create();
  explicit Http(std::shared_ptr<base::http::Client> client) : client_(std::move(client)) {}
  [[nodiscard]] std::expected<base::json::Value, ErrorKind> post(const std::string& url, const Body& body,
                                                                 std::stop_token stop) override;

 private:
  std::shared_ptr<base::http::Client> client_;
};

}  // namespace account::google

// The identity client: the code exchange at the OAuth token endpoint followed by the identity
// sign-in, and the refresh at the secure-token endpoint. Every answer becomes a validated Session
// or an error kind; nothing is retried here and nothing of a request or answer is logged. One client
// per process, shared; its calls block on the network and may run on any thread at once.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "apps/desktop/account/google/attempt.h"
#include "apps/desktop/account/google/config.h"
#include "apps/desktop/account/google/transport.h"
#include "apps/desktop/account/types.h"
#include "base/clock.h"

namespace account::google {

struct Session {
  std::string uid;
  std::string id_token;
  std::string refresh_token;
  std::uint64_t exp = 0;
  std::uint64_t auth_time = 0;  // 0 when the token does not state it
};

struct SignedIn {
  std::string project_id;
  Session session;
  Display display;
};

class Client {
 public:
  Client(Config config, Endpoints endpoints, std::shared_ptr<Transport> transport,
         std::shared_ptr<base::Clock> clock)
      : config_(std::move(config)),
        endpoints_(std::move(endpoints)),
        transport_(std::move(transport)),
        clock_(std::move(clock)) {}

  const Config& config() const { return config_; }
  const Endpoints& endpoints() const { return endpoints_; }
  base::Clock& clock() const { return *clock_; }

  // The attempt must be used, not yet exchanged and within its deadline (else timed_out); marks it
  // exchanged.
  [[nodiscard]] std::expected<SignedIn, ErrorKind> exchange_code(Attempt& attempt, const std::string& code,
                                                                 std::stop_token stop) const;
  [[nodiscard]] std::expected<Session, ErrorKind> refresh(const std::string& refresh_token,
                                                          const std::string& expected_uid,
                                                          std::stop_token stop) const;
  // Validates an identity answer's tokens against this project.
  [[nodiscard]] std::expected<Session, ErrorKind> session(const base::json::Value& id_token,
                                                          const base::json::Value& refresh_token,
                                                          const base::json::Value& local_id,
                                                          const std::optional<std::string>& expected_uid) const;

 private:
  Config config_;
  Endpoints endpoints_;
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<base::Clock> clock_;
};

}  // namespace account::google

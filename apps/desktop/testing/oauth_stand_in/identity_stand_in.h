// A loopback stand-in for Google's OAuth endpoints and the identity service's signInWithIdp and
// secure-token refresh, speaking their wire formats closely enough for the sign-in to run against
// it. The authorization endpoint checks its nine query keys and answers a 302 to the loopback
// redirect with a code and the state; the token endpoint checks the client, the redirect address,
// the single use of the code and the PKCE S256 verifier. Tokens are unsigned JWTs carrying the
// claims the client checks. Tests switch errors, claims and answers per endpoint. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/json/document.h"
#include "base/testing/http_server.h"

namespace oauth_stand_in {

struct IdentityOptions {
  std::string project_id = "vantel-quillo";
  std::string api_key = "stand-in-api-key";
  std::string client_id = "104938271650-7hq2mz5kx9wd1rc8vt4bn6ly3fj0gsau.apps.googleusercontent.com";
  std::optional<std::string> client_secret = "stand-in-secret";
  std::string uid = "uid-ann";
  std::string email = "ann@example.com";
  std::string name = "Ann Example";
};

// The endpoints by the names tests switch them with.
enum class Endpoint { authorize, token, sign_in_with_idp, refresh };

class IdentityStandIn {
 public:
  explicit IdentityStandIn(IdentityOptions options = {});

  std::string base_url() const { return server_.base_url(); }
  base::testing::HttpServer& server() { return server_; }
  const IdentityOptions& options() const { return options_; }

  // Unsigned JWT (three base64url parts) with this payload.
  static std::string jwt(const base::json::Value& payload);

  // Wall-clock seconds the minted tokens are issued at (their exp is this plus 3600).
  void set_now(std::uint64_t seconds);
  // Changes every minted Google ID token's claims, or every identity token's claims, before signing.
  void on_google_claims(std::function<void(base::json::Value&)> edit);
  void on_firebase_claims(std::function<void(base::json::Value&)> edit);
  // Changes an endpoint's JSON answer before it is sent.
  void on_answer(Endpoint endpoint, std::function<void(base::json::Value&)> edit);
  // Answers an endpoint with this reply instead (errors, 5xx, stalls, sizes).
  void replace(Endpoint endpoint, base::testing::Reply reply);
  // Every refresh hands out a new refresh token in place of the one it was given.
  void rotate_refresh_tokens(bool rotate);

  // A refresh token the stand-in accepts for the configured user.
  std::string issue_refresh_token();
  // Requests that reached an endpoint.
  std::size_t count(Endpoint endpoint) const;

 private:
  base::testing::Reply authorize(const base::testing::ReceivedRequest& request);
  base::testing::Reply token(const base::testing::ReceivedRequest& request);
  base::testing::Reply sign_in_with_idp(const base::testing::ReceivedRequest& request);
  base::testing::Reply refresh(const base::testing::ReceivedRequest& request);
  base::testing::Reply answer(Endpoint endpoint, base::json::Value body);
  std::string firebase_token();
  std::optional<base::testing::Reply> replacement(Endpoint endpoint);

  IdentityOptions options_;
  mutable std::mutex mutex_;
  struct Pending {
    std::string challenge;
    std::string redirect_uri;
    std::string nonce;
  };
  std::map<std::string, Pending> codes_;  // issued and not yet used
  std::map<std::string, bool> refresh_tokens_;
  std::map<Endpoint, std::function<void(base::json::Value&)>> edits_;
  std::map<Endpoint, base::testing::Reply> replacements_;
  std::map<Endpoint, std::size_t> counts_;
  std::function<void(base::json::Value&)> google_claims_;
  std::function<void(base::json::Value&)> firebase_claims_;
  std::uint64_t now_ = 1'700'000'000;
  std::uint64_t serial_ = 0;
  bool rotate_ = false;
  base::testing::HttpServer server_;  // last: stopped before the state it reads goes
};

// The stand-in browser: asks the authorization endpoint for `url` and answers the address its 302
// names (the loopback callback), without going there; nothing when the answer is not a redirect.
std::optional<std::string> authorization_redirect(const std::string& url);
// The browser's last step: a GET of `url`; the status the listener answered, 0 when none came.
int visit(const std::string& url);
// Both in turn, as a browser opener: true when the callback was delivered and answered.
bool follow(const std::string& url);

}  // namespace oauth_stand_in

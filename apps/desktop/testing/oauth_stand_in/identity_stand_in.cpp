#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"

#include <fmt/format.h>

#include "apps/desktop/account/google/attempt.h"
#include "apps/desktop/account/google/form.h"
#include "base/http/client.h"
#include "base/json/writer.h"

namespace oauth_stand_in {
namespace {

using account::google::form_decode;
using base::testing::make_reply;
using base::testing::Reply;

std::map<std::string, std::string> unique_pairs(std::string_view text, bool& repeated) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : form_decode(text))
    if (!out.emplace(k, v).second) repeated = true;
  return out;
}

std::string query_of(const std::string& target) {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

Reply json_reply(int status, const base::json::Value& body) {
  std::string text;
  base::json::TextWriter w(text);
  w.value(body);
  Reply r = make_reply(status, std::move(text));
  r.content_type = "application/json";
  return r;
}

Reply error_reply(int status, const std::string& message) {
  return json_reply(status, base::json::Value{{"error", {{"code", status}, {"message", message}}}});
}

}  // namespace

IdentityStandIn::IdentityStandIn(IdentityOptions options) : options_(std::move(options)) {
  server_.on("GET", "/o/oauth2/v2/auth", [this](const auto& r) { return authorize(r); });
  server_.on("POST", "/token", [this](const auto& r) { return token(r); });
  server_.on("POST", "/v1/accounts:signInWithIdp", [this](const auto& r) { return sign_in_with_idp(r); });
  server_.on("POST", "/v1/token", [this](const auto& r) { return refresh(r); });
}

std::string IdentityStandIn::jwt(const base::json::Value& payload) {
  auto part = [](const base::json::Value& v) {
    std::string text;
    base::json::TextWriter w(text);
    w.value(v);
    return account::google::base64url_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  return part(base::json::Value{{"alg", "RS256"}, {"typ", "JWT"}}) + "." + part(payload) + ".c3RhbmQtaW4";
}

void IdentityStandIn::set_now(std::uint64_t seconds) {
  std::lock_guard lock(mutex_);
  now_ = seconds;
}
void IdentityStandIn::on_google_claims(std::function<void(base::json::Value&)> edit) {
  std::lock_guard lock(mutex_);
  google_claims_ = std::move(edit);
}
void IdentityStandIn::on_firebase_claims(std::function<void(base::json::Value&)> edit) {
  std::lock_guard lock(mutex_);
  firebase_claims_ = std::move(edit);
}
void IdentityStandIn::on_answer(Endpoint endpoint, std::function<void(base::json::Value&)> edit) {
  std::lock_guard lock(mutex_);
  edits_[endpoint] = std::move(edit);
}
void IdentityStandIn::replace(Endpoint endpoint, Reply reply) {
  std::lock_guard lock(mutex_);
  replacements_[endpoint] = std::move(reply);
}
void IdentityStandIn::rotate_refresh_tokens(bool rotate) {
  std::lock_guard lock(mutex_);
  rotate_ = rotate;
}

std::string IdentityStandIn::issue_refresh_token() {
  std::lock_guard lock(mutex_);
  std::string t = fmt::format("refresh-{}-{}", options_.uid, ++serial_);
  refresh_tokens_[t] = true;
  return t;
}

std::size_t IdentityStandIn::count(Endpoint endpoint) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(endpoint);
  return it == counts_.end() ? 0 : it->second;
}

std::optional<Reply> IdentityStandIn::replacement(Endpoint endpoint) {
  std::lock_guard lock(mutex_);
  ++counts_[endpoint];
  const auto it = replacements_.find(endpoint);
  if (it == replacements_.end()) return std::nullopt;
  return it->second;
}

Reply IdentityStandIn::answer(Endpoint endpoint, base::json::Value body) {
  std::function<void(base::json::Value&)> edit;
  {
    std::lock_guard lock(mutex_);
    const auto it = edits_.find(endpoint);
    if (it != edits_.end()) edit = it->second;
  }
  if (edit) edit(body);
  return json_reply(200, body);
}

Reply IdentityStandIn::authorize(const base::testing::ReceivedRequest& request) {
  if (auto r = replacement(Endpoint::authorize)) return *r;
  bool repeated = false;
  const auto q = unique_pairs(query_of(request.target), repeated);
  static constexpr const char* kKeys[] = {"client_id", "redirect_uri",  "response_type",          "scope",
                                          "state",     "nonce",         "prompt", "code_challenge_method",
                                          "code_challenge"};
  for (const char* key : kKeys)
    if (!q.contains(key) || q.at(key).empty()) repeated = true;
  if (repeated || q.size() != 9 || q.at("client_id") != options_.client_id || q.at("response_type") != "code" ||
      q.at("scope") != "openid email profile" || q.at("prompt") != "select_account" ||
      q.at("code_challenge_method") != "S256" || !q.at("redirect_uri").starts_with("http://127.0.0.1:") ||
      !q.at("redirect_uri").ends_with("/callback"))
    return error_reply(400, "invalid_request");
  std::string code;
  {
    std::lock_guard lock(mutex_);
    code = fmt::format("code-{}", ++serial_);
    codes_[code] = Pending{q.at("code_challenge"), q.at("redirect_uri"), q.at("nonce")};
  }
  Reply r = make_reply(302);
  r.headers.emplace_back("Location", q.at("redirect_uri") + "?" +
                                         account::google::form_encode({{"code", code}, {"state", q.at("state")}}));
  return r;
}

Reply IdentityStandIn::token(const base::testing::ReceivedRequest& request) {
  if (auto r = replacement(Endpoint::token)) return *r;
  bool repeated = false;
  const auto f = unique_pairs(request.body, repeated);
  const auto field = [&](const char* key) { return f.contains(key) ? f.at(key) : std::string(); };
  if (repeated || field("grant_type") != "authorization_code" || field("client_id") != options_.client_id ||
      (options_.client_secret && field("client_secret") != *options_.client_secret))
    return error_reply(400, "invalid_client");
  Pending pending;
  std::uint64_t now = 0;
  std::function<void(base::json::Value&)> edit;
  {
    std::lock_guard lock(mutex_);
    const auto it = codes_.find(field("code"));
    if (it == codes_.end()) return error_reply(400, "invalid_grant");
    pending = it->second;
    codes_.erase(it);  // single use, whatever follows
    now = now_;
    edit = google_claims_;
  }
  if (field("redirect_uri") != pending.redirect_uri ||
      account::google::challenge(field("code_verifier")) != pending.challenge)
    return error_reply(400, "invalid_grant");
  base::json::Value claims{{"iss", "https://accounts.google.com"}, {"aud", options_.client_id},
                           {"sub", "google-" + options_.uid}, {"email", options_.email},
                           {"nonce", pending.nonce},          {"iat", now},
                           {"exp", now + 3600}};
  if (edit) edit(claims);
  return answer(Endpoint::token, {{"access_token", "access"}, {"id_token", jwt(claims)}, {"expires_in", 3599},
                                  {"token_type", "Bearer"}});
}

std::string IdentityStandIn::firebase_token() {
  std::uint64_t now = 0;
  std::function<void(base::json::Value&)> edit;
  {
    std::lock_guard lock(mutex_);
    now = now_;
    edit = firebase_claims_;
  }
  base::json::Value claims{{"iss", "https://securetoken.google.com/" + options_.project_id},
                           {"aud", options_.project_id},
                           {"auth_time", now},
                           {"sub", options_.uid},
                           {"iat", now},
                           {"exp", now + 3600},
                           {"firebase", {{"sign_in_provider", "google.com"}}}};
  if (edit) edit(claims);
  return jwt(claims);
}

Reply IdentityStandIn::sign_in_with_idp(const base::testing::ReceivedRequest& request) {
  if (auto r = replacement(Endpoint::sign_in_with_idp)) return *r;
  bool repeated = false;
  if (unique_pairs(query_of(request.target), repeated)["key"] != options_.api_key)
    return error_reply(400, "API key not valid. Please pass a valid API key.");
  auto body = base::json::parse_value(request.body);
  if (!body || !body->is_object() || body->size() != 4 || !(*body)["returnSecureToken"].is_boolean() ||
      !(*body)["postBody"].is_string() || !(*body)["requestUri"].is_string())
    return error_reply(400, "INVALID_REQUEST_BODY");
  const auto post = unique_pairs((*body)["postBody"].get<std::string>(), repeated);
  if (!post.contains("id_token") || !post.contains("providerId") || post.at("providerId") != "google.com")
    return error_reply(400, "INVALID_IDP_RESPONSE");
  const std::string refresh_token = issue_refresh_token();
  return answer(Endpoint::sign_in_with_idp,
                {{"providerId", "google.com"}, {"localId", options_.uid}, {"email", options_.email},
                 {"displayName", options_.name}, {"idToken", firebase_token()}, {"refreshToken", refresh_token},
                 {"expiresIn", "3600"}});
}

Reply IdentityStandIn::refresh(const base::testing::ReceivedRequest& request) {
  if (auto r = replacement(Endpoint::refresh)) return *r;
  bool repeated = false;
  if (unique_pairs(query_of(request.target), repeated)["key"] != options_.api_key)
    return error_reply(400, "API key not valid. Please pass a valid API key.");
  const auto f = unique_pairs(request.body, repeated);
  if (repeated || !f.contains("grant_type") || f.at("grant_type") != "refresh_token" || !f.contains("refresh_token"))
    return error_reply(400, "INVALID_GRANT_TYPE");
  std::string given = f.at("refresh_token");
  std::string next = given;
  {
    std::lock_guard lock(mutex_);
    if (!refresh_tokens_.contains(given)) return error_reply(400, "INVALID_REFRESH_TOKEN");
    if (rotate_) {
      refresh_tokens_.erase(given);
      next = fmt::format("refresh-{}-{}", options_.uid, ++serial_);
      refresh_tokens_[next] = true;
    }
  }
  return answer(Endpoint::refresh, {{"id_token", firebase_token()}, {"refresh_token", next},
                                    {"user_id", options_.uid}, {"expires_in", "3600"}, {"token_type", "Bearer"}});
}

namespace {

std::shared_ptr<base::http::Client> browser_client() {
  base::http::ClientOptions options;
  options.no_proxy = true;
  options.total_timeout = std::chrono::seconds(30);
  return base::http::Client::create(std::move(options)).value();
}

}  // namespace

std::optional<std::string> authorization_redirect(const std::string& url) {
  base::http::Request request;
  request.url = url;
  auto answer = browser_client()->send(request);
  if (!answer || answer->status != 302) return std::nullopt;
  auto location = answer->headers.find("Location");
  if (!location) return std::nullopt;
  return std::string(*location);
}

int visit(const std::string& url) {
  base::http::Request request;
  request.url = url;
  auto answer = browser_client()->send(request);
  return answer ? answer->status : 0;
}

bool follow(const std::string& url) {
  auto callback = authorization_redirect(url);
  return callback && visit(*callback) == 200;
}

}  // namespace oauth_stand_in

/*
 * Turns a callback's code, or a stored refresh token, into a checked Session. exchange_code trades
 * the code for a Google ID token, checks its claims against the attempt, then passes that token to
 * the identity service. Both that path and refresh end in session, which checks the returned
 * tokens against the project. Answers are read through member and string_equals, so an absent or
 * wrongly typed field becomes a refusal. The client holds no state that changes between calls; the
 * progress of a sign-in lives in the Attempt.
 */
#include "apps/desktop/account/google/client.h"

#include "apps/desktop/account/google/answers.h"

namespace account::google {
namespace {

// Stands in for absent keys. It has static lifetime, so the reference member returns for a missing
// key stays valid.
const base::json::Value kNull;

// A found value is returned by reference into object, so object must outlive the result.
const base::json::Value& member(const base::json::Value& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// The type is tested first, so a number or null compares as unequal and get_ref is not reached.
bool string_equals(const base::json::Value& value, std::string_view want) {
  return value.is_string() && value.get_ref<const std::string&>() == want;
}

}  // namespace

std::expected<SignedIn, ErrorKind> Client::exchange_code(Attempt& attempt, const std::string& code,
                                                         std::stop_token stop) const {
  if (!attempt.used || attempt.exchanged || clock_->now() >= attempt.deadline)
    return std::unexpected(ErrorKind::timed_out);
  // Set before the request goes out, so a failed or stopped exchange also spends the attempt. The
  // user then needs a new sign-in, not a second try with the same code.
  attempt.exchanged = true;

  // The redirect address must be the one sent in the authorization URL, and the verifier is what
  // proves that this attempt made the challenge there.
  FormPairs form = {{"client_id", config_.client_id},
                    {"code", code},
                    {"code_verifier", attempt.verifier},
                    {"redirect_uri", attempt.redirect_uri},
                    {"grant_type", "authorization_code"}};
  if (config_.client_secret) form.emplace_back("client_secret", *config_.client_secret);
  auto answer = transport_->post(endpoints_.token + "/token", form, stop);
  if (!answer) return std::unexpected(answer.error());

  const auto google_token = text(member(*answer, "id_token"), 32768);
  if (!google_token) return std::unexpected(ErrorKind::invalid_response);
  auto c = claims(*google_token);
  if (!c) return std::unexpected(c.error());
  const auto& iss = member(*c, "iss");
  const auto& sub = member(*c, "sub");
  // aud ties the token to this client, and nonce ties it to this attempt, so a token from another
  // sign-in is refused. Google's issuer is accepted in both of its spellings.
  if (!string_equals(member(*c, "aud"), config_.client_id) ||
      !(string_equals(iss, kGoogleIssuerHost) || string_equals(iss, kGoogleIssuerUrl)) || !sub.is_string() ||
      sub.get_ref<const std::string&>().empty() || !unexpired(*c, *clock_) ||
      !string_equals(member(*c, "nonce"), attempt.nonce))
    return std::unexpected(ErrorKind::invalid_response);

  base::json::Value request = base::json::Value::object();
  request["postBody"] = form_encode({{"id_token", *google_token}, {"providerId", std::string(kProviderId)}});
  request["requestUri"] = attempt.redirect_uri;
  request["returnSecureToken"] = true;
  request["returnIdpCredential"] = true;
  auto identity = transport_->post(
      endpoints_.identity_toolkit + "/v1/accounts:signInWithIdp?" + form_encode({{"key", config_.api_key}}),
      request, stop);
  if (!identity) return std::unexpected(identity.error());
  const auto& confirmation = member(*identity, "needConfirmation");
  const auto& second_factor = member(*identity, "mfaPendingCredential");
  // Checked before the tokens, so an answer asking for confirmation or a second factor is reported
  // as provider_rejected and not as a malformed one. Any non-null second-factor value refuses,
  // while needConfirmation refuses only as a boolean true.
  if ((confirmation.is_boolean() && confirmation.get<bool>()) || !second_factor.is_null())
    return std::unexpected(ErrorKind::provider_rejected);
  if (!string_equals(member(*identity, "providerId"), kProviderId)) return std::unexpected(ErrorKind::invalid_response);
  // No user is known yet at sign-in, so no expected uid is given.
  auto s = session(member(*identity, "idToken"), member(*identity, "refreshToken"), member(*identity, "localId"),
                   std::nullopt);
  if (!s) return std::unexpected(s.error());
  // Display fields are optional: an email text does not accept, such as one of 321 characters, is
  // left out and the sign-in still succeeds.
  Display display{text(member(*identity, "email"), 320), text(member(*identity, "displayName"), 256)};
  return SignedIn{config_.project_id, std::move(*s), std::move(display)};
}

std::expected<Session, ErrorKind> Client::refresh(const std::string& refresh_token, const std::string& expected_uid,
                                                  std::stop_token stop) const {
  auto answer = transport_->post(endpoints_.secure_token + "/v1/token?" + form_encode({{"key", config_.api_key}}),
                                 FormPairs{{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}}, stop);
  if (!answer) return std::unexpected(answer.error());
  // The refreshed token must belong to the user who held the old one, which the expected uid
  // enforces. This endpoint names its fields differently from the sign-in answer, hence the
  // separate lookups.
  return session(member(*answer, "id_token"), member(*answer, "refresh_token"), member(*answer, "user_id"),
                 expected_uid);
}

std::expected<Session, ErrorKind> Client::session(const base::json::Value& id_token,
                                                  const base::json::Value& refresh_token,
                                                  const base::json::Value& local_id,
                                                  const std::optional<std::string>& expected_uid) const {
  const auto bad = std::unexpected(ErrorKind::invalid_response);
  auto id = text(id_token, 32768);
  auto refresh = text(refresh_token, 4096);
  if (!id || !refresh) return bad;
  auto c = claims(*id);
  if (!c) return std::unexpected(c.error());
  const auto exp = unsigned_integer(member(*c, "exp"));
  const auto& sub = member(*c, "sub");
  const auto& firebase = member(*c, "firebase");
  // A token whose exp equals the current second is already expired.
  if (!exp || *exp <= now_seconds(*clock_) || !string_equals(member(*c, "aud"), config_.project_id) ||
      !string_equals(member(*c, "iss"), std::string(kSecureTokenIssuerPrefix) + config_.project_id) ||
      !sub.is_string())
    return bad;
  // Refers into the decoded claims, not into id, so moving id into the Session below leaves it
  // intact.
  const auto& uid = sub.get_ref<const std::string&>();
  // The uid must agree in up to three places: the token's sub, the answer's own user id and, on
  // refresh, the expected uid.
  if (uid.empty() || uid.size() > 128 || !string_equals(local_id, uid) || !firebase.is_object() ||
      !string_equals(member(firebase, "sign_in_provider"), kProviderId) || (expected_uid && uid != *expected_uid))
    return bad;
  const auto auth_time = unsigned_integer(member(*c, "auth_time"));
  return Session{uid, std::move(*id), std::move(*refresh), *exp, auth_time.value_or(0)};
}

}  // namespace account::google

#include "apps/desktop/account/google/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "apps/desktop/account/google/form.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/clock_fake.h"
#include "base/http/url.h"

namespace account::google {
namespace {

using base::json::Value;
using oauth_stand_in::Endpoint;

class IdentityClient : public ::testing::Test {
 protected:
  IdentityClient()
      : clock_(std::make_shared<base::FakeClock>()),
        client_(Config{stand_in_.options().project_id, stand_in_.options().api_key, stand_in_.options().client_id,
                       stand_in_.options().client_secret},
                Endpoints{stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url(), stand_in_.base_url()},
                Http::create(), clock_) {}

  // An attempt whose callback the stand-in browser brought back: used, with its code.
  std::pair<Attempt, std::string> called_back() {
    auto b = begin(stand_in_.base_url(), client_.config().client_id, 4711, *clock_);
    auto location = oauth_stand_in::authorization_redirect(b.url);
    EXPECT_TRUE(location);
    auto url = base::http::parse_url(location.value_or(""));
    EXPECT_TRUE(url);
    // The redirect is passed straight to consume, so nothing has to listen on port 4711. The port
    // still has to match the one given to begin.
    auto code = consume(b.attempt, url->path + "?" + url->query.value_or(""), "127.0.0.1:4711", clock_->now());
    EXPECT_TRUE(code.has_value());
    return {std::move(b.attempt), code.value_or("")};
  }

  // Every call begins a new attempt with a new code, so a test can sign in repeatedly without
  // meeting the single-use rule.
  std::expected<SignedIn, ErrorKind> sign_in() {
    auto [attempt, code] = called_back();
    return client_.exchange_code(attempt, code, {});
  }

  oauth_stand_in::IdentityStandIn stand_in_;
  std::shared_ptr<base::FakeClock> clock_;
  Client client_;
};

TEST_F(IdentityClient, ExchangeGivesTheValidatedSessionAndDisplay) {
  auto r = sign_in();
  ASSERT_TRUE(r.has_value()) << static_cast<int>(r.error());
  EXPECT_EQ(r->project_id, "vantel-quillo");
  EXPECT_EQ(r->session.uid, "uid-ann");
  EXPECT_EQ(r->session.exp, 1'700'003'600u);
  EXPECT_EQ(r->session.auth_time, 1'700'000'000u);
  EXPECT_EQ(r->display, (Display{"ann@example.com", "Ann Example"}));
  EXPECT_TRUE(r->session.refresh_token.starts_with("refresh-uid-ann-"));
  // The identity request carries the api key and exactly the four members.
  const auto requests = stand_in_.server().requests();
  // The identity sign-in is the second of the two posts in an exchange, so it is the last request
  // recorded.
  const auto& idp = requests.back();
  EXPECT_EQ(idp.target, "/v1/accounts:signInWithIdp?key=stand-in-api-key");
  auto body = base::json::parse_value(idp.body).value();
  EXPECT_EQ(body.size(), 4u);
  EXPECT_EQ(body["requestUri"], "http://127.0.0.1:4711/callback");
  EXPECT_EQ(body["returnIdpCredential"], true);
  // The ID token before this suffix changes with each nonce, so only the fixed end of the form is
  // compared.
  EXPECT_TRUE(body["postBody"].get<std::string>().ends_with("&providerId=google.com"));
}

TEST_F(IdentityClient, ACodeIsExchangedOnceAndNotAfterTheDeadline) {
  auto [attempt, code] = called_back();
  // Copied before the first exchange, so the copy still has exchanged false and passes the
  // client's own check. Its refusal therefore comes from the token endpoint.
  Attempt copy = attempt;
  ASSERT_TRUE(client_.exchange_code(attempt, code, {}).has_value());
  EXPECT_EQ(client_.exchange_code(attempt, code, {}).error(), ErrorKind::timed_out);
  // The stand-in refuses the code's second use too.
  EXPECT_EQ(client_.exchange_code(copy, code, {}).error(), ErrorKind::provider_rejected);
  auto [late, late_code] = called_back();
  // Exactly the length of the attempt window, so the clock stands on the deadline. The callback
  // itself was taken in time; it is the exchange that comes too late.
  clock_->advance(std::chrono::seconds(180));
  EXPECT_EQ(client_.exchange_code(late, late_code, {}).error(), ErrorKind::timed_out);
  // This attempt is within its deadline but no callback was taken, so used is still false and the
  // exchange is refused without a request.
  Attempt unused = begin("https://a", "c", 1, *clock_).attempt;
  EXPECT_EQ(client_.exchange_code(unused, "c", {}).error(), ErrorKind::timed_out);
}

TEST_F(IdentityClient, GoogleTokenClaimsThatRefuse) {
  // Each edit changes one claim of an otherwise good Google token. The fractional exp lies well in
  // the future, so it is refused for not being a whole number and not for its age.
  const std::pair<const char*, std::function<void(Value&)>> cases[] = {
      {"aud", [](Value& c) { c["aud"] = "other-client"; }},
      {"iss", [](Value& c) { c["iss"] = "https://evil.example"; }},
      {"bare iss accepted", [](Value& c) { c["iss"] = "accounts.google.com"; }},
      {"sub empty", [](Value& c) { c["sub"] = ""; }},
      {"exp past", [](Value& c) { c["exp"] = 1'700'000'000; }},
      {"exp fraction", [](Value& c) { c["exp"] = 1'800'000'000.5; }},
      {"nonce", [](Value& c) { c["nonce"] = "other"; }},
      {"no nonce", [](Value& c) { c.erase("nonce"); }},
  };
  for (const auto& [name, edit] : cases) {
    // Replaces the edit of the previous case. Were the edits to add up, the wrong aud of the first
    // case would also make the accepted issuer fail.
    stand_in_.on_google_claims(edit);
    auto r = sign_in();
    if (std::string_view(name) == "bare iss accepted")
      EXPECT_TRUE(r.has_value()) << name;
    else
      EXPECT_EQ(r.error(), ErrorKind::invalid_response) << name;
  }
}

// An empty want means that the sign-in must succeed despite the edit. Those cases mark the limits
// of the checks: false and null are not demands for confirmation or a second factor, and a bad
// display field is no reason to refuse.
TEST_F(IdentityClient, IdentityAnswersThatRefuse) {
  struct Case {
    const char* name;
    std::function<void(Value&)> edit;
    std::optional<ErrorKind> want;
  };
  const Case cases[] = {
      {"confirmation", [](Value& a) { a["needConfirmation"] = true; }, ErrorKind::provider_rejected},
      {"second factor", [](Value& a) { a["mfaPendingCredential"] = "x"; }, ErrorKind::provider_rejected},
      {"false and null pass", [](Value& a) { a["needConfirmation"] = false; a["mfaPendingCredential"] = nullptr; },
       std::nullopt},
      {"provider", [](Value& a) { a["providerId"] = "password"; }, ErrorKind::invalid_response},
      {"localId", [](Value& a) { a["localId"] = "someone-else"; }, ErrorKind::invalid_response},
      {"refresh empty", [](Value& a) { a["refreshToken"] = ""; }, ErrorKind::invalid_response},
      {"bad email ignored", [](Value& a) { a["email"] = std::string(321, 'e'); }, std::nullopt},
  };
  for (const auto& c : cases) {
    stand_in_.on_answer(Endpoint::sign_in_with_idp, c.edit);
    auto r = sign_in();
    if (c.want)
      EXPECT_EQ(r.error(), *c.want) << c.name;
    else
      EXPECT_TRUE(r.has_value()) << c.name;
  }
  EXPECT_FALSE(sign_in()->display.email);  // the last edit stays: the unacceptable email is left out
}

// These claims belong to the second token, the one the identity service issues, and are judged in
// session against the project and not the OAuth client. The sub of 129 characters is one over the
// limit.
TEST_F(IdentityClient, FirebaseClaimsThatRefuse) {
  const std::pair<const char*, std::function<void(Value&)>> cases[] = {
      {"aud", [](Value& c) { c["aud"] = "other-project"; }},
      {"iss", [](Value& c) { c["iss"] = "https://securetoken.google.com/other"; }},
      {"exp", [](Value& c) { c["exp"] = 1'700'000'000; }},
      {"sub long", [](Value& c) { c["sub"] = std::string(129, 'u'); }},
      {"provider", [](Value& c) { c["firebase"]["sign_in_provider"] = "password"; }},
      {"no firebase", [](Value& c) { c.erase("firebase"); }},
  };
  for (const auto& [name, edit] : cases) {
    stand_in_.on_firebase_claims(edit);
    // All of these give the same error kind, so the case name in the message is what tells them
    // apart.
    EXPECT_EQ(sign_in().error(), ErrorKind::invalid_response) << name;
  }
}

TEST_F(IdentityClient, RefreshChecksTheUserAndDefaultsAuthTime) {
  const std::string token = stand_in_.issue_refresh_token();
  auto s = client_.refresh(token, "uid-ann", {});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->refresh_token, token);
  EXPECT_EQ(client_.refresh(token, "uid-bob", {}).error(), ErrorKind::invalid_response);
  // A missing auth_time is no error: the Session carries 0 for it.
  stand_in_.on_firebase_claims([](Value& c) { c.erase("auth_time"); });
  EXPECT_EQ(client_.refresh(token, "uid-ann", {})->auth_time, 0u);
  EXPECT_EQ(client_.refresh("unknown", "uid-ann", {}).error(), ErrorKind::reauth_required);
  const auto requests = stand_in_.server().requests();
  EXPECT_EQ(requests.back().target, "/v1/token?key=stand-in-api-key");
  // The body is compared as text, so the order of the form fields counts too.
  EXPECT_EQ(requests.back().body, "grant_type=refresh_token&refresh_token=unknown");
}

TEST_F(IdentityClient, TransportRefusalsAndSizes) {
  const std::string token = stand_in_.issue_refresh_token();
  struct Case {
    const char* name;
    base::testing::Reply reply;
    ErrorKind want;
  };
  // Makes a reply whose body is given by size alone, for the cases around the limit of 65,536
  // bytes.
  auto generated = [](int status, std::uint64_t size) {
    auto r = base::testing::make_reply(status);
    r.generated_size = size;
    return r;
  };
  // The status is judged before the body matters: the same text busy means unavailable with 503
  // but invalid_response with 200. With 400, the message inside the error object decides between
  // provider_rejected and reauth_required.
  const Case cases[] = {
      {"503 not JSON", base::testing::make_reply(503, "busy"), ErrorKind::unavailable},
      {"200 not JSON", base::testing::make_reply(200, "busy"), ErrorKind::invalid_response},
      {"200 array", base::testing::make_reply(200, "[]"), ErrorKind::invalid_response},
      {"400 other", base::testing::make_reply(400, R"({"error":{"message":"OPERATION_NOT_ALLOWED"}})"),
       ErrorKind::provider_rejected},
      {"400 reauth", base::testing::make_reply(400, R"({"error":{"message":"TOKEN_EXPIRED"}})"),
       ErrorKind::reauth_required},
      {"302 not followed", base::testing::make_reply(302, "{}"), ErrorKind::provider_rejected},
      {"65,537 bytes", generated(200, 65537), ErrorKind::invalid_response},
      // 65,536 bytes are read whole; the generated pattern is not JSON.
      {"65,536 bytes", generated(200, 65536), ErrorKind::invalid_response},
      {"65,536 bytes of refusal", generated(500, 65536), ErrorKind::unavailable},
  };
  for (const auto& c : cases) {
    stand_in_.replace(Endpoint::refresh, c.reply);
    EXPECT_EQ(client_.refresh(token, "uid-ann", {}).error(), c.want) << c.name;
  }
  // An object padded to exactly 65,536 bytes is accepted as an answer (and judged on its fields).
  std::string padded = R"({"pad":")";
  // The opening text has 8 characters and the closing quote and brace 2, so 65,526 filler
  // characters bring the total to 65,536.
  padded += std::string(65536 - padded.size() - 2, 'p') + "\"}";
  ASSERT_EQ(padded.size(), 65536u);
  stand_in_.replace(Endpoint::refresh, base::testing::make_reply(200, padded));
  // The object parses but has no id_token, so the refusal comes from session.
  EXPECT_EQ(client_.refresh(token, "uid-ann", {}).error(), ErrorKind::invalid_response);
  // Replaces the closing brace with a space, which keeps the size at the limit but breaks the
  // JSON. A refusal whose body cannot be read still counts as provider_rejected.
  stand_in_.replace(Endpoint::refresh, base::testing::make_reply(400, padded.substr(0, 65535) + " "));
  EXPECT_EQ(client_.refresh(token, "uid-ann", {}).error(), ErrorKind::provider_rejected);
}

TEST_F(IdentityClient, OfflineAndStopped) {
  base::testing::ClosedPort closed;
  const std::string base = "http://127.0.0.1:" + std::to_string(closed.port());
  // Shares the fixture's configuration and clock and differs only in its endpoints, which point at
  // a port where nothing listens.
  Client offline(client_.config(), Endpoints{base, base, base, base}, Http::create(), clock_);
  EXPECT_EQ(offline.refresh("t", "u", {}).error(), ErrorKind::offline);

  auto stall = std::make_shared<base::testing::Stall>();
  auto reply = base::testing::make_reply(200, "{}");
  // The server holds back its reply before the head, so the client is certain to be waiting when
  // the stop comes.
  reply.stall_before_head = stall;
  stand_in_.replace(Endpoint::refresh, reply);
  std::stop_source stop;
  // Waits until the request has reached the server before it asks for the stop, so this tests a
  // call in flight and not one stopped beforehand. The thread is declared after the stop source
  // and the stall it uses, so it is joined before they go away.
  std::jthread stopper([&] {
    stall->wait_reached();
    stop.request_stop();
  });
  // A stopped call is reported as offline, the same kind as a refused connection.
  EXPECT_EQ(client_.refresh("t", "uid-ann", stop.get_token()).error(), ErrorKind::offline);
  // Lets the held reply go on, so the server is not left waiting when the fixture is torn down.
  stall->release();
}

}  // namespace
}  // namespace account::google

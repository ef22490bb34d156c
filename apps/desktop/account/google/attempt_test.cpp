/*
 * Checks the attempt's values, its authorization URL, the callback rules and the reply pages. The
 * tests call begin with a fake clock and feed consume hand-written targets and Host values, so no
 * browser or listener takes part. State is read back from the Attempt, since it is random on every
 * run. Time moves only when a test advances the clock, which lets the deadline be hit exactly.
 */
#include "apps/desktop/account/google/attempt.h"

#include <gtest/gtest.h>

#include <set>

#include "apps/desktop/account/google/form.h"
#include "base/clock_fake.h"
#include "base/http/url.h"

namespace account::google {
namespace {

constexpr std::string_view kClient = "104938271650-7hq2mz5kx9wd1rc8vt4bn6ly3fj0gsau.apps.googleusercontent.com";

TEST(Attempt, RandomValuesAreFreshBase64UrlOfFortyThreeCharacters) {
  base::FakeClock clock;
  std::set<std::string> seen;
  // Three attempts with three values each give nine strings, which must all differ, both within an
  // attempt and between attempts.
  for (int i = 0; i < 3; ++i) {
    auto b = begin("https://accounts.example", kClient, 4711, clock);
    for (const auto* v : {&b.attempt.state, &b.attempt.verifier, &b.attempt.nonce}) {
      EXPECT_EQ(v->size(), 43u);
      EXPECT_EQ(v->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos);
      // insert reports false in second when the value was already in the set, so a repeat fails
      // here.
      EXPECT_TRUE(seen.insert(*v).second);
    }
  }
  // RFC 7636 appendix B.
  EXPECT_EQ(challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Parsing the URL and decoding its query also proves that the encoding survives a round trip, for
// instance the spaces in the scope and the colon and slashes in the redirect address. The
// comparison is on a list of pairs, so an added, missing or moved key fails.
TEST(Attempt, AuthorizationUrlHasTheNineKeysInOrder) {
  base::FakeClock clock;
  auto b = begin("https://accounts.example", kClient, 4711, clock);
  EXPECT_EQ(b.attempt.redirect_uri, "http://127.0.0.1:4711/callback");
  EXPECT_EQ(b.attempt.deadline, clock.now() + std::chrono::seconds(180));
  auto url = base::http::parse_url(b.url);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path, "/o/oauth2/v2/auth");
  EXPECT_EQ(form_decode(url->query.value_or("")),
            (FormPairs{{"client_id", std::string(kClient)},
                       {"redirect_uri", "http://127.0.0.1:4711/callback"},
                       {"response_type", "code"},
                       {"scope", "openid email profile"},
                       {"state", b.attempt.state},
                       {"nonce", b.attempt.nonce},
                       {"prompt", "select_account"},
                       {"code_challenge_method", "S256"},
                       {"code_challenge", challenge(b.attempt.verifier)}}));
}

// The cases share one attempt. If one of them wrongly marked it used, the next would answer
// timed_out instead of invalid_response, so the order of cases hides nothing.
TEST(Consume, RefusesEveryMalformedOrForeignCallbackWithoutUsingTheAttempt) {
  base::FakeClock clock;
  auto b = begin("https://a", kClient, 4711, clock);
  const std::string s = b.attempt.state;
  const std::string host = "127.0.0.1:4711";
  struct Case {
    std::string target;
    std::string host;
  };
  // Each target breaks a single rule and is otherwise close to valid. The first two differ in the
  // Host value alone, and the state with an added x has 44 characters instead of 43. In the last
  // case 8192 filler characters push the target over the length limit, although its code and state
  // are good.
  const Case cases[] = {
      {"/callback?code=c&state=" + s, "localhost:4711"},
      {"/callback?code=c&state=" + s, "127.0.0.1:4712"},
      {"/other?code=c&state=" + s, host},
      {"//evil/callback?code=c&state=" + s, host},
      {"callback?code=c&state=" + s, host},
      {"", host},
      {"/callback?code=c&state=" + s + "#f", host},
      {"/callback?state=" + s + "&code=c#", host},
      {"/callback#?code=c&state=" + s, host},
      {"/callback?code=c&state=" + s + "x", host},
      {"/callback?code=c", host},
      {"/callback?code=c&state=" + s + "&state=" + s, host},
      {"/callback?code=a&code=b&state=" + s, host},
      {"/callback?code=c&error=access_denied&state=" + s, host},
      {"/callback?state=" + s, host},
      {"/callback?code=&error=&state=" + s, host},
      {"/callback?code=" + std::string(4097, 'c') + "&state=" + s, host},
      {"/callback?x=" + std::string(8192, 'x') + "&code=c&state=" + s, host},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consume(b.attempt, c.target, c.host, clock.now()).error(), ErrorKind::invalid_response)
        << c.target.substr(0, 80) << " " << c.host;
    EXPECT_FALSE(b.attempt.used);
  }
  // 4096 characters is the longest code accepted, one less than in the refused case above. That it
  // succeeds also shows that the refusals left the attempt usable.
  EXPECT_EQ(consume(b.attempt, "/callback?code=" + std::string(4096, 'c') + "&state=" + s, host, clock.now()).value(),
            std::string(4096, 'c'));
  EXPECT_TRUE(b.attempt.used);
  // Used once: every later callback, even a valid one, is too late.
  EXPECT_EQ(consume(b.attempt, "/callback?code=c&state=" + s, host, clock.now()).error(), ErrorKind::timed_out);
}

// An error with a valid state ends the attempt just as a code does. access_denied becomes
// cancelled, and another error text, here server_error, becomes provider_rejected.
TEST(Consume, ErrorsAndTheDeadline) {
  base::FakeClock clock;
  auto denied = begin("https://a", kClient, 80, clock);
  EXPECT_EQ(consume(denied.attempt, "/callback?error=access_denied&state=" + denied.attempt.state, "127.0.0.1:80",
                    clock.now())
                .error(),
            ErrorKind::cancelled);
  EXPECT_TRUE(denied.attempt.used);
  auto other = begin("https://a", kClient, 80, clock);
  EXPECT_EQ(
      consume(other.attempt, "/callback?error=server_error&state=" + other.attempt.state, "127.0.0.1:80", clock.now())
          .error(),
      ErrorKind::provider_rejected);
  // The attempt must begin before the clock advances. Its deadline is then 180 seconds after the
  // start, so the callback arrives exactly on the deadline, and that already counts as too late.
  auto late = begin("https://a", kClient, 80, clock);
  clock.advance(std::chrono::seconds(180));
  EXPECT_EQ(consume(late.attempt, "/callback?code=c&state=" + late.attempt.state, "127.0.0.1:80", clock.now()).error(),
            ErrorKind::timed_out);
}

// Compares the whole reply byte for byte, headers included. Any change to the page text or to a
// header in page has to be repeated here.
TEST(Page, ExactBytes) {
  const std::string body =
      "<!doctype html><meta charset=utf-8><title>Pellwick Ziduvid</title><script>history.replaceState(null, \"\", "
      "\"/done\")</script><p>Sign-in received. You can close this tab and return to Pellwick Ziduvid.</p>";
  EXPECT_EQ(success_page(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) +
                "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: default-src "
                "'none'; script-src 'unsafe-inline'; frame-ancestors 'none'\r\nConnection: close\r\n\r\n" +
                body);
  // The refusal page comes from the same builder, so its status line and its message are enough to
  // check.
  EXPECT_TRUE(refusal_page().starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_TRUE(refusal_page().ends_with(
      "<p>Sign-in was cancelled or this return was not valid. Return to Pellwick Ziduvid.</p>"));
}

}  // namespace
}  // namespace account::google

/*
 * Tests the answer helpers on literal JSON and a fake clock, together with the neighbouring
 * configuration check, endpoint check and form coding. Most refused inputs differ from an accepted
 * one in a single respect, so a failure points at one rule. Nothing here touches the network.
 */
#include "apps/desktop/account/google/answers.h"

#include <gtest/gtest.h>

#include "apps/desktop/account/google/config.h"
#include "apps/desktop/account/google/form.h"
#include "base/clock_fake.h"

namespace account::google {
namespace {

using base::json::Value;

Value parsed(std::string_view text) { return base::json::parse_value(text).value(); }

TEST(Refusal, MapsTheCodeBeforeTheFirstColonOrSpaceThenTheStatus) {
  struct Case {
    int status;
    const char* body;
    ErrorKind want;
  };
  // The row with a trailing S shows that the code is compared whole, not as a prefix. The 503 row
  // shows that the code beats the status, and 499 with a numeric message sits just below the range
  // that counts as unavailable.
  const Case cases[] = {
      {400, R"({"error":{"message":"INVALID_REFRESH_TOKEN : more"}})", ErrorKind::reauth_required},
      {400, R"({"error":{"message":"TOKEN_EXPIRED"}})", ErrorKind::reauth_required},
      {400, R"({"error":{"message":"USER_DISABLED:x"}})", ErrorKind::reauth_required},
      {503, R"({"error":"USER_NOT_FOUND"})", ErrorKind::reauth_required},
      {400, R"({"error":{"message":"INVALID_REFRESH_TOKENS"}})", ErrorKind::provider_rejected},
      {400, R"({"error":"invalid_grant"})", ErrorKind::provider_rejected},
      {429, R"({})", ErrorKind::unavailable},
      {500, "null", ErrorKind::unavailable},
      {499, R"({"error":{"message":7}})", ErrorKind::provider_rejected},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.status, parsed(c.body)), c.want) << c.status << " " << c.body;
}

TEST(Text, AcceptsOneToMaxBytesWithoutControls) {
  EXPECT_EQ(text(Value("abc"), 3), "abc");
  // The limit counts bytes, not characters: these three letters take 2 + 1 + 2 = 5 bytes in UTF-8.
  EXPECT_EQ(text(Value("Ünï"), 5), "Ünï");
  EXPECT_FALSE(text(Value(""), 3));
  EXPECT_FALSE(text(Value("abcd"), 3));
  EXPECT_FALSE(text(Value("a\nb"), 3));
  EXPECT_FALSE(text(Value("a\x7f"), 3));
  // All three bytes fit the limit, so the control character is the only reason to refuse.
  EXPECT_FALSE(text(Value("a\xc2\x85"), 3));  // U+0085
  EXPECT_TRUE(text(Value("a\xc2\xa0"), 3));   // U+00A0 is fine
  EXPECT_FALSE(text(Value(5), 3));
}

TEST(Claims, ReadsThePayloadOfAWellFormedTokenOnly) {
  // The length 7 covers the JSON text without the literal's closing null byte, which would
  // otherwise be encoded into the payload.
  const std::string payload = base64url_encode(std::span(reinterpret_cast<const std::uint8_t*>("{\"a\":1}"), 7));
  EXPECT_EQ(claims("aGVhZA." + payload + ".c2ln").value(), parsed(R"({"a":1})"));
  // Apart from the empty token, each row breaks one rule. The last has three parts in the right
  // alphabet, but its final part alone fills the 32,768 bytes allowed, so the whole is too long.
  const std::string refused[] = {
      "",
      "aGVhZA." + payload,                       // two parts
      "aGVhZA." + payload + ".c2ln.eA",          // four parts
      "aGVhZA.." + payload,                      // an empty part
      "aGVhZA." + payload + ".c2ln=",            // padding
      "aGVhZA." + payload + ".c2+n",             // a plus sign
      "aGVhZA.WzFd.c2ln",                        // payload not an object ([1])
      "aGVhZA.bm90IGpzb24.c2ln",                 // payload not JSON
      "aGVhZA." + payload + "." + std::string(32768, 'a'),  // too long
  };
  for (const auto& token : refused) EXPECT_EQ(claims(token).error(), ErrorKind::invalid_response) << token;
}

TEST(Clock, NowSecondsAndUnexpiredReadTheInjectedClock) {
  base::FakeClock clock;  // 1,700,000,000 s
  EXPECT_EQ(now_seconds(clock), 1'700'000'000u);
  // One second ahead is valid, and the same second is not. 1700000001.0 is later than now but is
  // refused because `exp` must be an integer.
  EXPECT_TRUE(unexpired(parsed(R"({"exp":1700000001})"), clock));
  EXPECT_FALSE(unexpired(parsed(R"({"exp":1700000000})"), clock));
  EXPECT_FALSE(unexpired(parsed(R"({"exp":1700000001.0})"), clock));
  EXPECT_FALSE(unexpired(parsed(R"({"exp":-1})"), clock));
  EXPECT_FALSE(unexpired(parsed(R"({})"), clock));
}

TEST(Config, PlaceholdersAreNotAConfiguration) {
  // The accepted base case; each check below changes one field of a copy, so a refusal can come
  // only from that field.
  const Config good{"vantel-quillo", "Qm7tRv2Lxp9KwN4zHc8YbF6jDs3GuE5aXo1VnBq",
                    "104938271650-7hq2mz5kx9wd1rc8vt4bn6ly3fj0gsau.apps.googleusercontent.com", std::nullopt};
  EXPECT_TRUE(Config::checked(good));
  Config key = good;
  key.api_key = "AIza-REPLACE-me";
  EXPECT_FALSE(Config::checked(key));
  Config client = good;
  // Puts an underscore inside the leading run of digits, so the id is refused for its form
  // although its ending is intact.
  client.client_id[3] = '_';
  EXPECT_FALSE(Config::checked(client));
  // Starts again from the good values, so the underscore from the previous check plays no part.
  client = good;
  client.client_id = "REPLACE-client-id";
  EXPECT_FALSE(Config::checked(client));
  // This repository's build carries the placeholders only.
  EXPECT_FALSE(Config::embedded());
}

// One trailing slash is dropped, but a real path is refused, so an endpoint base is scheme, host
// and optional port only. Plain http needs a loopback host, and another scheme is refused even
// there.
TEST(Endpoints, HttpsAnywhereHttpOnlyOnLoopback) {
  EXPECT_EQ(endpoint_base("https://oauth2.googleapis.com/"), "https://oauth2.googleapis.com");
  EXPECT_EQ(endpoint_base("http://127.0.0.1:4711"), "http://127.0.0.1:4711");
  EXPECT_EQ(endpoint_base("http://localhost:4711"), "http://localhost:4711");
  EXPECT_FALSE(endpoint_base("http://example.com"));
  EXPECT_FALSE(endpoint_base("ftp://127.0.0.1"));
  EXPECT_FALSE(endpoint_base("https://user:pw@example.com"));
  EXPECT_FALSE(endpoint_base("https://example.com/path"));
  EXPECT_FALSE(endpoint_base("https://example.com?key=x"));
}

TEST(Form, EncodesAndDecodesPairs) {
  // A space becomes "+", the separators & and = are escaped inside values, and é is written as its
  // two UTF-8 bytes. An empty value keeps its "=".
  EXPECT_EQ(form_encode({{"a b", "x&y=z/é"}, {"k", ""}}), "a+b=x%26y%3Dz%2F%C3%A9&k=");
  // Decoding is lenient: the empty pair between "&&" is skipped, "k" without "=" gets an empty
  // value, and the malformed "%zz" stays as it is.
  EXPECT_EQ(form_decode("a+b=x%26y%3Dz&&k&c=%zz"),
            (FormPairs{{"a b", "x&y=z"}, {"k", ""}, {"c", "%zz"}}));
}

}  // namespace
}  // namespace account::google

/*
 * Drives requests built in memory through read_envelope and checks the envelope or the rejection
 * and its answer. Item is a small payload type, made readable by its Record specialization, which
 * lets the tests exercise the real JSON reader along with the content type check and the body
 * limits.
 */
#include "apps/api/http/json_body.h"

#include <gtest/gtest.h>

namespace http {
namespace {

// One list of unsigned numbers is enough to reach indexed paths, duplicate fields and number
// errors.
struct Item {
  std::vector<std::uint64_t> hints;
};

}  // namespace
}  // namespace http

// A specialization of a base::json template cannot be declared inside http, so the namespaces are
// closed around it. It has to come before the first read of an Item.
template <>
struct base::json::Record<http::Item> {
  static constexpr std::string_view name = "Item";
  static constexpr auto fields = std::make_tuple(field("hints", &http::Item::hints));
};

namespace http {
namespace {

Request json_request(std::string body, std::string content_type = "application/json", std::uint64_t cap = 1000) {
  Request r;
  r.method = "POST";
  r.path = "/x";
  // An empty content_type leaves the header out altogether, which is how the table tests a missing
  // one.
  if (!content_type.empty()) r.headers.set("content-type", content_type);
  r.body = limited_body(buffer_body(std::move(body)), cap);
  return r;
}

TEST(JsonBody, ContentTypes) {
  struct Case {
    std::string_view type;
    bool json;
  };
  // The refused entries each break one rule: a type other than application, a subtype that merely
  // starts with json, a suffix with nothing before it, a parameter without a value, and no subtype
  // at all.
  const Case cases[] = {
      {"application/json", true},          {"application/json; charset=utf-8", true},
      {"Application/JSON", true},          {"application/vnd.quillo+json", true},
      {"application/json ;charset=\"x\"", true}, {"text/json", false},
      {"application/jsonx", false},        {"application/+json", false},
      {"application/json; charset", false}, {"application", false},
      {"", false},                         {"text/plain", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_json_content_type(c.type), c.json) << c.type;
}

TEST(JsonBody, ReadsAnEnvelope) {
  // The fields come in the other order and a newline follows the object; neither may matter.
  auto r = json_request(R"({"data":{"hints":[1,2]},"api_version":"1"})" "\n");
  auto e = read_envelope<Item>(r);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->data.hints.size(), 2u);
}

TEST(JsonBody, RejectionKindsAndTheirStandardAnswers) {
  struct Case {
    std::string body;
    std::string content_type;
    std::uint64_t cap;
    int status;
    std::string text;
  };
  // The first rows fail before parsing: wrong or missing content type, then 39 bytes against a cap
  // of 10. The rest show the line between 400 and 422: text the reader reports as a syntax error,
  // such as 1e999, gives 400, while well-formed JSON that does not fit the type, such as -0 for an
  // unsigned number, gives 422. Columns count from 1: in the last row the string opens at column
  // 37, its 1000 letters fill 38 to 1037, and the bad byte is at 1038. Its cap is raised to 2000
  // so that the body gets that far.
  const Case cases[] = {
      {R"({"api_version":"1","data":{"hints":[]}})", "text/plain", 1000, 415,
       "Expected request with `Content-Type: application/json`"},
      {R"({"api_version":"1","data":{"hints":[]}})", "", 1000, 415,
       "Expected request with `Content-Type: application/json`"},
      {R"({"api_version":"1","data":{"hints":[]}})", "application/json", 10, 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"", "application/json", 1000, 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {R"({"api_version":1,"data":{"hints":[]}})", "application/json", 1000, 400,
       "Failed to parse the request body as JSON: api_version: expected value at line 1 column 17"},
      {R"({"api_version":"1","data":{"hints":[1,2,"x"]}})", "application/json", 1000, 422,
       "Failed to deserialize the JSON body into the target type: data.hints[2]: invalid type: string \"x\", "
       "expected u64 at line 1 column 43"},
      {R"({"api_version":"1","extra":1,"data":{"hints":[]}})", "application/json", 1000, 422,
       "Failed to deserialize the JSON body into the target type: extra: unknown field `extra`, expected "
       "`api_version` or `data` at line 1 column 29"},
      {R"({"api_version":"1"})", "application/json", 1000, 422,
       "Failed to deserialize the JSON body into the target type: missing field `data` at line 1 column 19"},
      {R"({"api_version":"1","data":{"hints":[],"hints":[]}})", "application/json", 1000, 422,
       "Failed to deserialize the JSON body into the target type: data: duplicate field `hints` at line 1 "
       "column 45"},
      {R"({"api_version":"1","data":{"hints":[1,-0]}})", "application/json", 1000, 422,
       "Failed to deserialize the JSON body into the target type: data.hints[1]: invalid value: integer `-0`, "
       "expected u64 at line 1 column 41"},
      {std::string(R"({"api_version":"1","data":{"hints":[]}})") + '\0' + "{}", "application/json", 1000, 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 40"},
      {"\xEF\xBB\xBF" R"({"api_version":"1","data":{"hints":[]}})", "application/json", 1000, 400,
       "Failed to parse the request body as JSON: unexpected byte order mark at line 1 column 1"},
      {R"({"api_version":"1","data":{"hints":[1e999]}})", "application/json", 1000, 400,
       "Failed to parse the request body as JSON: number out of range at line 1 column 41"},
      // The answer names the bad byte's place, never the bytes read before it.
      {R"({"api_version":"1","data":{"hints":[")" + std::string(1000, 'a') + "\xFF\"]}}", "application/json",
       2000, 400, "Failed to parse the request body as JSON: invalid UTF-8 in a string at line 1 column 1038"},
  };
  for (const auto& c : cases) {
    auto r = json_request(c.body, c.content_type, c.cap);
    auto e = read_envelope<Item>(r);
    ASSERT_FALSE(e.has_value()) << c.body;
    // Checked through the answer, so each row covers both the choice of kind and its wording.
    auto answer = rejection_answer(e.error());
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.text) << c.body;
    EXPECT_EQ(answer.headers.get("content-type"), "text/plain; charset=utf-8");
  }
}

TEST(JsonBody, BodyReadFailureNamesTheBodyError) {
  auto clock = base::system_clock();
  BodyChannel channel(clock);
  Request r;
  r.headers.set("content-type", "application/json");
  r.body = channel.body();
  // Both calls come before the read, so no second thread is needed. The lone brace must not
  // surface as a syntax error: the body failure wins and the bytes before it are dropped.
  channel.send("{");
  channel.fail("request body idle deadline");
  auto e = read_envelope<Item>(r);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().kind, Rejection::Kind::body_read_failed);
  EXPECT_EQ(rejection_answer(e.error()).body, "Failed to buffer the request body: request body idle deadline");
}

}  // namespace
}  // namespace http

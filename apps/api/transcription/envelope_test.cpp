/*
 * Checks the JSON envelope through a one-field payload, in both directions. Reading is driven by a
 * table of texts with the expected outcome, then by single cases on the path an error reports.
 * Writing is compared with exact text, and the two ways to produce an envelope must agree. The
 * payload's Record specialization has to be declared before the first read or write that uses it,
 * so the test's namespaces close around it and open again.
 */
#include "apps/api/transcription/envelope.h"

#include <gtest/gtest.h>

namespace transcription {
namespace {

using base::json::Error;
using base::json::read;

struct Payload {
  std::uint64_t n = 0;
};

}  // namespace
}  // namespace transcription

// A specialization must be declared in a namespace that encloses the template, hence outside
// transcription. The unnamed namespace's Payload is still reachable as transcription::Payload
// within this source file.
template <>
struct base::json::Record<transcription::Payload> {
  // This name shows up in refusals, as in "expected struct Payload" in the null row below.
  static constexpr std::string_view name = "Payload";
  static constexpr auto fields = std::make_tuple(field("n", &transcription::Payload::n));
};

namespace transcription {
namespace {

// An envelope may arrive as an object with its keys in either order or as an array in field order,
// and the version may be "1" or {"1":null}. Unknown, repeated and missing keys are refused.
TEST(Envelope, ReadingRules) {
  struct Case {
    std::string text;
    bool ok;
    // Accepted rows leave kind and message at their defaults, which are compared only when the
    // read fails.
    Error::Kind kind = Error::Kind::data;
    std::string message = "";
  };
  // The kind depends on where the reader stops: the version "v1" is a data error, but the number 1
  // is a syntax error. Likewise an array of one element has an invalid length, while a third
  // element counts as trailing characters.
  const Case cases[] = {
      {R"({"api_version":"1","data":{"n":1}})", true},
      {R"({"data":{"n":1},"api_version":"1"})", true},
      {R"(["1",{"n":1}])", true},
      {R"({"api_version":{"1":null},"data":{"n":1}})", true},
      {"{\"api_version\":\"1\",\"data\":{\"n\":1}}\n ", true},
      {R"({"api_version":"1","data":{"n":1},"error":{}})", false, Error::Kind::data,
       "unknown field `error`, expected `api_version` or `data`"},
      {R"({"api_version":"1.0","data":{"n":1}})", false, Error::Kind::data, "unknown variant `1.0`, expected `1`"},
      {R"({"api_version":"v1","data":{"n":1}})", false, Error::Kind::data, "unknown variant `v1`, expected `1`"},
      {R"({"api_version":" 1","data":{"n":1}})", false, Error::Kind::data, "unknown variant ` 1`, expected `1`"},
      {R"({"api_version":1,"data":{"n":1}})", false, Error::Kind::syntax, "expected value"},
      {R"({"api_version":"1"})", false, Error::Kind::data, "missing field `data`"},
      {R"({"api_version":"1","data":null})", false, Error::Kind::data, "invalid type: null, expected struct Payload"},
      {R"({"api_version":"1","data":{"n":1},"data":{"n":1}})", false, Error::Kind::data, "duplicate field `data`"},
      {R"({"api_version":"1","data":{"n":1,"n":1}})", false, Error::Kind::data, "duplicate field `n`"},
      {R"(["1"])", false, Error::Kind::data, "invalid length 1, expected struct Envelope with 2 elements"},
      {R"(["1",{"n":1},3])", false, Error::Kind::syntax, "trailing characters"},
      {R"({"api_version":"1","data":{"n":1}} {})", false, Error::Kind::syntax, "trailing characters"},
      {"", false, Error::Kind::syntax, "EOF while parsing a value"},
      {"\xEF\xBB\xBF" R"({"api_version":"1","data":{"n":1}})", false, Error::Kind::syntax, "unexpected byte order mark"},
      {std::string(R"({"api_version":"1","data":{"n":1}})") + '\0', false, Error::Kind::syntax, "trailing characters"},
      {R"({"api_version":"1","data":{"n":-0}})", false, Error::Kind::data, "invalid value: integer `-0`, expected u64"},
      {R"("text")", false, Error::Kind::data, "invalid type: string \"text\", expected struct Envelope"},
  };
  for (const auto& c : cases) {
    auto e = read<Envelope<Payload>>(c.text);
    EXPECT_EQ(e.has_value(), c.ok) << c.text;
    if (!e) {
      EXPECT_EQ(e.error().kind, c.kind) << c.text;
      EXPECT_EQ(e.error().message, c.message) << c.text;
      // Even the empty text must report a line, so lines count from 1.
      EXPECT_GT(e.error().line, 0u) << c.text;
    }
  }
}

TEST(Envelope, PathNamesTheOffendingValue) {
  auto e = read<Envelope<Payload>>(R"({"api_version":"1","data":{"n":1,"x":2}})");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().path, "data.x");
  auto top = read<Envelope<Payload>>(R"({"api_version":"1","x":2,"data":{"n":1}})");
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().path, "x");
  // A missing key has no value to point at, so the path stays that of the object lacking it, here
  // the root, written as empty.
  auto missing = read<Envelope<Payload>>(R"({"api_version":"1"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().path, "");
  // A repeated key names the object that holds it, whichever layer refuses it.
  auto twice = read<Envelope<Payload>>(R"({"api_version":"1","data":{"n":1,"n":1}})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().path, "data");
}

TEST(Envelope, WritesVersionFirstWithoutWhiteSpace) {
  EXPECT_EQ(envelope_text(Payload{7}), R"({"api_version":"1","data":{"n":7}})");
  // The Envelope record and the directly assembled text are separate routes to the same bytes; a
  // change to the version or key order in one must be made in the other.
  EXPECT_EQ(base::json::to_text(wrap(Payload{7})), envelope_text(Payload{7}));
}

}  // namespace
}  // namespace transcription

/*
 * Checks the strict reader and writers against tables of literal texts and expected results. The
 * parsing tests cover which texts are refused and which number type each token gets; the writing
 * tests compare exact bytes; the reader tests compare failure codes. Most inputs pass through
 * parsed(), and code_of() turns results of different types into plain text that a table can hold.
 */
#include "apps/api/account_sync/json/strict.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace account_sync::json {
namespace {

// A refused text fails the test but does not stop it: the caller then goes on with a null value
// instead of reading an empty result.
Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(Value());
}

// Gives "ok" or the failure code, so readers with different result types can share one column of
// expectations.
std::string code_of(const Read<void>& r) { return r.has_value() ? "ok" : std::string(r.error().text); }
template <class T>
std::string code_of(const Read<T>& r) {
  return r.has_value() ? "ok" : std::string(r.error().text);
}

TEST(StrictParse, AcceptsExactlyOneValue) {
  struct Case {
    // An owning string, because the nesting rows are built at run time and a view of them would
    // dangle.
    std::string text;
    bool ok;
  };
  // The rows cover repeated names, trailing text, the nesting limit from both sides (127 and 128),
  // a byte order mark, lone surrogates against a proper pair, a raw line feed in a string, a
  // cut-off UTF-8 sequence and common non-JSON spellings.
  const Case cases[] = {
      {R"({"a":1,"a":1})", false},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"b":true,"b":false}})", false},
      {"  {}\n", true},
      {"{}x", false},
      {"{},", false},
      {"", false},
      {std::string(127, '[') + std::string(127, ']'), true},
      {std::string(128, '[') + std::string(128, ']'), false},
      {"\xEF\xBB\xBF{}", false},
      {R"("\ud800")", false},
      {R"("\ud800\u0041")", false},
      {"\"a\nb\"", false},
      {"[1,]", false},
      {"01", false},
      {"+1", false},
      {"NaN", false},
      {"{'a':1}", false},
      {"/* c */ {}", false},
      {"\"\xC3\"", false},
      {R"("\ud83d\ude00")", true},
      {"5", true},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    // error() may be read only when there is no value, so a text wrongly accepted is reported by
    // the check above alone.
    if (!c.ok && !v.has_value()) {
      EXPECT_EQ(v.error().text, "malformed_json");
    }
  }
}

TEST(StrictParse, NumbersKeepTheirForm) {
  EXPECT_TRUE(parsed("-0").is_number_float());
  // The sign bit has to be tested directly, since -0.0 == 0.0 is true and a comparison would not
  // notice a lost sign.
  EXPECT_TRUE(std::signbit(parsed("-0").get<double>()));
  EXPECT_TRUE(parsed("1.0").is_number_float());
  EXPECT_TRUE(parsed("1e2").is_number_float());
  // The largest unsigned 64-bit value stays an integer, and one more turns into a double. The next
  // pair does the same at the lower signed limit, -2^63.
  EXPECT_TRUE(parsed("18446744073709551615").is_number_unsigned());
  EXPECT_TRUE(parsed("18446744073709551616").is_number_float());
  EXPECT_TRUE(parsed("-9223372036854775808").is_number_integer());
  EXPECT_TRUE(parsed("-9223372036854775809").is_number_float());
  // Minus zero inside an array takes the recursive path of the conversion, not just the root one.
  EXPECT_TRUE(parsed("[-0]")[0].is_number_float());
}

TEST(StrictParse, MemberOrderIsNotKept) {
  // Values compare equal whatever order the text had; the compact form below shows the order they
  // are written in.
  EXPECT_EQ(parsed(R"({"b":1,"a":2})"), parsed(R"({"a":2,"b":1})"));
  EXPECT_EQ(compact(parsed(R"({"b":1,"a":2})")), R"({"a":2,"b":1})");
}

TEST(StrictCompact, GoldenBytes) {
  // Every escape rule at once, non-ASCII and the solidus raw, keys sorted, doubles shortest.
  const std::string text =
      "{\"z\":[1.0,-0,1e2,0.1,-3,18446744073709551615,true,null],"
      "\"a\":\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\\u007f\xC3\xA9\\u00e9\\ud83d\\ude00\",\"\":{}}";
  const std::string golden =
      "{\"\":{},\"a\":\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80\","
      "\"z\":[1.0,-0.0,100.0,0.1,-3,18446744073709551615,true,null]}";
  Value v = parsed(text);
  EXPECT_EQ(compact(v), golden);
  // Holds the separate size calculation to the writer's real output, over escapes, numbers,
  // separators and empty containers together.
  EXPECT_EQ(compact_size(v), golden.size());
  // Parsing the compact form and writing it again must give the same bytes.
  EXPECT_EQ(compact(parsed(golden)), golden);
}

TEST(StrictReaders, MemberTable) {
  // One object serves all the member rows. "max" is 2^53 - 1 and "big" is one more; "one_f" and
  // "e3" are whole numbers in value but are parsed as doubles, so uint() refuses them.
  const Value obj =
      parsed(R"({"max":9007199254740991,"zero":0,"big":9007199254740992,"one_f":1.0,"e3":1e3,"neg":-1,"five_s":"5",)"
             R"("one":1,"u":"00000000-0000-4000-8000-000000000001","upper":"00000000-0000-4000-8000-00000000000A",)"
             R"("short":"00000000-0000-4000-8000-00000000001","long":"00000000-0000-4000-8000-0000000000011",)"
             R"("bare":"00000000000040008000000000000001","n5":5,"t":true,"lit":"Setting","setting":"setting"})");
  struct Case {
    std::string what;
    // Each row wraps its call and its code_of() in a function, as the readers return different
    // types. The functions capture the object by reference and run before the test ends.
    std::function<std::string()> read;
    std::string code;
  };
  const Case cases[] = {
      {"uint max", [&] { return code_of(uint(obj, "max")); }, "ok"},
      {"uint zero", [&] { return code_of(uint(obj, "zero")); }, "ok"},
      {"uint 2^53", [&] { return code_of(uint(obj, "big")); }, "not_a_safe_integer"},
      {"uint 1.0", [&] { return code_of(uint(obj, "one_f")); }, "not_a_safe_integer"},
      {"uint 1e3", [&] { return code_of(uint(obj, "e3")); }, "not_a_safe_integer"},
      {"uint -1", [&] { return code_of(uint(obj, "neg")); }, "not_a_safe_integer"},
      {"uint \"5\"", [&] { return code_of(uint(obj, "five_s")); }, "not_a_safe_integer"},
      {"positive 0", [&] { return code_of(positive(obj, "zero")); }, "not_positive"},
      {"positive 1", [&] { return code_of(positive(obj, "one")); }, "ok"},
      {"uuid", [&] { return code_of(uuid(obj, "u")); }, "ok"},
      {"uuid upper", [&] { return code_of(uuid(obj, "upper")); }, "invalid_uuid"},
      {"uuid 35", [&] { return code_of(uuid(obj, "short")); }, "invalid_uuid"},
      {"uuid 37", [&] { return code_of(uuid(obj, "long")); }, "invalid_uuid"},
      {"uuid 32", [&] { return code_of(uuid(obj, "bare")); }, "invalid_uuid"},
      {"uuid number", [&] { return code_of(uuid(obj, "n5")); }, "not_a_string"},
      {"string number", [&] { return code_of(string(obj, "n5")); }, "not_a_string"},
      {"boolean", [&] { return code_of(boolean(obj, "t")); }, "ok"},
      {"boolean number", [&] { return code_of(boolean(obj, "one")); }, "not_a_boolean"},
      {"literal case", [&] { return code_of(literal(obj, "lit", "setting")); }, "unexpected_value"},
      {"literal", [&] { return code_of(literal(obj, "setting", "setting")); }, "ok"},
      {"literal number", [&] { return code_of(literal(obj, "n5", "setting")); }, "not_a_string"},
      {"object empty list", [&] { return code_of(object(parsed("{}"), {})); }, "ok"},
      {"object missing",
       [&] {
         // One member against two declared names, refused on the count.
         return code_of(object(parsed(R"({"a":1})"), {"a", "b"}));
       },
       "unexpected_fields"},
      {"object extra",
       [&] {
         // Three members against two declared names, so the undeclared "c" is refused although
         // both declared names are present.
         return code_of(object(parsed(R"({"a":1,"b":2,"c":3})"), {"a", "b"}));
       },
       "unexpected_fields"},
      {"object array", [&] { return code_of(object(parsed("[]"), {})); }, "not_an_object"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.code) << c.what;
  // The table compares codes only, so these two lines check that the values themselves arrive
  // intact.
  EXPECT_EQ(uint(obj, "max").value(), kMaxSafeInteger);
  EXPECT_EQ(uuid(obj, "u")->to_string(), "00000000-0000-4000-8000-000000000001");
}

TEST(Pretty, EmptyContainersScalarsAndNesting) {
  // Each row pairs a compact input with its exact pretty text. The last one nests containers in an
  // array: items of the inner array get four spaces, while its closing bracket goes back to two.
  const struct {
    std::string compact;
    std::string pretty;
  } rows[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {R"("a\"b")", R"("a\"b")"},
      {R"({"b":[],"a":{}})", "{\n  \"a\": {},\n  \"b\": []\n}"},
      {R"([1,[true,null],{"z":-2.5}])", "[\n  1,\n  [\n    true,\n    null\n  ],\n  {\n    \"z\": -2.5\n  }\n]"},
  };
  for (const auto& row : rows) {
    auto value = parse(row.compact);
    // Stops the test here on a refused text, because the next line dereferences the result.
    ASSERT_TRUE(value.has_value()) << row.compact;
    EXPECT_EQ(pretty(*value), row.pretty) << row.compact;
  }
}

}  // namespace
}  // namespace account_sync::json

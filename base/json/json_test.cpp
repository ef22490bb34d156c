#include <gtest/gtest.h>

#include <string>

#include "base/json/codec.h"
#include "base/json/document.h"

namespace fixture {

enum class Color { red, green };

struct Point {
  std::uint64_t x = 0;
  std::optional<std::uint64_t> y;
  Color color = Color::red;
};

struct Empty {};
struct Labelled {
  std::string label;
};
struct Shape : std::variant<Empty, Labelled> {
  using variant::variant;
};

struct Holder {
  Shape shape;
  std::optional<std::uint64_t> when;
};
struct Outer : std::variant<Empty, Holder> {
  using variant::variant;
};

}  // namespace fixture

namespace base::json {
template <>
struct Enum<fixture::Color> {
  static constexpr std::array<std::string_view, 2> names = {"red", "green"};
};
template <>
struct Record<fixture::Point> {
  static constexpr std::string_view name = "Point";
  static constexpr auto fields = std::make_tuple(field("x", &fixture::Point::x),
                                                 field("y", &fixture::Point::y, kMayOmitInArray),
                                                 field("color", &fixture::Point::color, kMayOmitInArray));
};
template <>
struct Record<fixture::Empty> {
  static constexpr std::string_view name = "Empty";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<fixture::Labelled> {
  static constexpr std::string_view name = "Labelled";
  static constexpr auto fields = std::make_tuple(field("label", &fixture::Labelled::label));
};
template <>
struct Tagged<fixture::Shape> {
  using Variant = std::variant<fixture::Empty, fixture::Labelled>;
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view name = "Shape";
  static constexpr std::array<std::string_view, 2> names = {"empty", "labelled"};
  static constexpr bool integer_tag_when_held = true;
};
template <>
struct Record<fixture::Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields = std::make_tuple(field("shape", &fixture::Holder::shape),
                                                 field("when", &fixture::Holder::when, kNullWhenAbsent));
};
template <>
struct Tagged<fixture::Outer> {
  using Variant = std::variant<fixture::Empty, fixture::Holder>;
  static constexpr std::string_view tag = "state";
  static constexpr std::string_view name = "Outer";
  static constexpr std::array<std::string_view, 2> names = {"none", "held"};
};
}  // namespace base::json

namespace base::json {
namespace {

using fixture::Point;

struct ParseCase {
  std::string text;
  bool ok;
  std::string message;  // substring of the failure, when it fails
  Error::Kind kind = Error::Kind::syntax;
};

TEST(StrictJson, ParsingRules) {
  std::string deep127 = std::string(127, '[') + std::string(127, ']');
  std::string deep128 = std::string(128, '[') + std::string(128, ']');
  const ParseCase cases[] = {
      {R"({"a":1,"b":2})", true, ""},
      {R"({"a":1,"a":2})", false, "duplicate field `a`", Error::Kind::data},
      {R"({"a":{"b":[{"c":1,"c":1}]}})", false, "duplicate field `c`", Error::Kind::data},
      {R"([{"x":1},{"x":1}])", true, ""},
      {deep127, true, ""},
      {deep128, false, "recursion limit exceeded"},
      {R"({"a":1} x)", false, "trailing characters"},
      {R"({"a":1} {"a":1})", false, "trailing characters"},
      {"{\"a\":1}\n \t\r", true, ""},
      {"", false, "EOF while parsing a value"},
      {R"({"a":1)", false, "EOF while parsing an object"},
      {"[1,]", false, "trailing comma"},
      {R"({"a":1,})", false, "trailing comma"},
      {"18446744073709551615", true, ""},
      {"-9223372036854775808", true, ""},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text);
    EXPECT_EQ(doc.has_value(), c.ok) << c.text;
    if (!c.ok && !doc) {
      EXPECT_NE(doc.error().message.find(c.message), std::string::npos)
          << c.text.substr(0, 40) << " -> " << doc.error().message;
      EXPECT_EQ(doc.error().kind, c.kind) << c.text.substr(0, 40);
    }
  }
}

TEST(StrictJson, LastWinsModeKeepsTheLaterValue) {
  auto v = parse_value(R"({"a":1,"b":{"c":1,"c":2},"a":3})", {.last_wins = true});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(dump(*v), R"({"a":3,"b":{"c":2}})");
  EXPECT_FALSE(parse_value(R"({"a":1,"a":3})").has_value());

  // Last-wins at one depth only: the inner map may repeat a key, the outer object may not.
  auto inner = parse_value(R"({"m":[{"k":1,"k":2}]})", {.last_wins_depth = 3});
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(dump(*inner), R"({"m":[{"k":2}]})");
  EXPECT_FALSE(parse_value(R"({"a":1,"m":[{"k":1}],"a":2})", {.last_wins_depth = 3}).has_value());
}

TEST(StrictJson, FailuresCarryLineAndColumn) {
  auto doc = Document::parse("{\n  \"a\": 1,\n  \"a\": 2\n}");
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().line, 3u);
  EXPECT_EQ(doc.error().column, 5u);
  EXPECT_EQ(doc.error().describe(), "duplicate field `a` at line 3 column 5");

  auto trailing = Document::parse("[1]\n  x");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().line, 2u);
  EXPECT_EQ(trailing.error().column, 3u);

  auto data = read<Point>("{\"x\":1,\n\"color\":\"blue\"}");
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error().kind, Error::Kind::data);
  EXPECT_EQ(data.error().line, 2u);
  EXPECT_EQ(data.error().with_path(),
            "color: unknown variant `blue`, expected `red` or `green` at line 2 column 14");
}

TEST(StrictJson, UnsignedIntegers) {
  struct Case {
    std::string x;
    bool ok;
  };
  const Case cases[] = {
      {"0", true},    {"18446744073709551615", true}, {"18446744073709551616", false},
      {"-1", false},  {"1.5", false},                 {"1e3", false},
      {"1.0", false}, {"\"1\"", false},               {"null", false},
  };
  for (const auto& c : cases) {
    auto p = read<Point>("{\"color\":\"red\",\"x\":" + c.x + "}");
    EXPECT_EQ(p.has_value(), c.ok) << c.x;
    if (p) {
      EXPECT_EQ(to_text(*p), "{\"x\":" + c.x + ",\"color\":\"red\"}");
    }
  }
}

TEST(StrictJson, RecordReadingRules) {
  struct Case {
    std::string text;
    std::string result;  // compact form when read, or the failure message
  };
  const Case cases[] = {
      {R"({"x":1,"y":2,"color":"green"})", R"({"x":1,"y":2,"color":"green"})"},
      {R"({"color":"green","x":1})", R"({"x":1,"color":"green"})"},
      {R"({"x":1,"y":null,"color":"red"})", R"({"x":1,"color":"red"})"},
      {R"({"x":1,"color":{"green":null}})", R"({"x":1,"color":"green"})"},
      {R"({"x":1,"z":2})", "unknown field `z`, expected one of `x`, `y`, `color`"},
      {R"({"y":2})", "missing field `x`"},
      {R"({"x":2})", "missing field `color`"},
      {R"({"x":1,"color":"Green"})", "unknown variant `Green`, expected `red` or `green`"},
      {R"({"x":1,"color":3})", "expected value"},
      {R"({"x":true})", "invalid type: boolean `true`, expected u64"},
      {R"([1])", R"({"x":1,"color":"red"})"},
      {R"([1,2,"green"])", R"({"x":1,"y":2,"color":"green"})"},
      {R"([])", "invalid length 0, expected struct Point with 3 elements"},
      {R"([1,2,"green",4])", "trailing characters"},
      {R"("x")", "invalid type: string \"x\", expected struct Point"},
  };
  for (const auto& c : cases) {
    auto p = read<Point>(c.text);
    std::string got = p ? to_text(*p) : p.error().message;
    EXPECT_EQ(got, c.result) << c.text;
  }
}

TEST(StrictJson, TaggedRecords) {
  using fixture::Outer;
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"({"state":"none"})", R"({"state":"none"})"},
      {R"({"state":"none","extra":1})", "unknown field `extra`, there are no fields"},
      {R"({"shape":{"label":"a","kind":"labelled"},"state":"held"})",
       R"({"state":"held","shape":{"kind":"labelled","label":"a"},"when":null})"},
      // Inside a tagged record's held entries the nested tag may be its position.
      {R"({"state":"held","shape":{"kind":1,"label":"a"}})",
       R"({"state":"held","shape":{"kind":"labelled","label":"a"},"when":null})"},
      {R"({"state":"held","shape":{"kind":2,"label":"a"}})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"state":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"state":"held"})", "missing field `shape`"},
      {R"({"shape":{"kind":"empty"}})", "missing field `state`"},
      {R"({"state":"None"})", "unknown variant `None`, expected `none` or `held`"},
      {R"(["held",["labelled","b"],7])", R"({"state":"held","shape":{"kind":"labelled","label":"b"},"when":7})"},
      {R"(["none","x"])", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto v = read<Outer>(c.text);
    std::string got = v ? to_text(*v) : v.error().message;
    EXPECT_EQ(got, c.result) << c.text;
  }
  // Outside held entries the integer form is refused.
  EXPECT_FALSE(read<fixture::Shape>(R"({"kind":1,"label":"a"})").has_value());
}

TEST(StrictJson, PathOfAFailure) {
  auto v = read<std::vector<Point>>(R"([[1],[1],{"x":"s","color":"red"}])");
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().path, "[2].x");
  auto h = read<fixture::Outer>(R"({"state":"held","shape":{"kind":"labelled","label":5}})");
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error().path, "shape.label");
}

TEST(StrictJson, GenericValueSortsKeysAndRecordsReadFromIt) {
  Point p{.x = 3, .y = 4, .color = fixture::Color::green};
  EXPECT_EQ(to_text(p), R"({"x":3,"y":4,"color":"green"})");
  EXPECT_EQ(dump(to_value(p)), R"({"color":"green","x":3,"y":4})");
  auto back = from_value<Point>(to_value(p));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(to_text(*back), to_text(p));
}

TEST(StrictJson, StringEscapingIsByteStable) {
  std::string s = "q\"b\\/\b\f\n\r\t\x01\x1f\x7f h\xc3\xa9";
  std::string out;
  append_quoted(out, s);
  EXPECT_EQ(out, "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f h\xc3\xa9\"");
  auto back = read<std::string>(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace base::json

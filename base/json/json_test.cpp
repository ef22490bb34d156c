/*
 * Pins down strict JSON parsing, and the typed reading and writing on top of it, with tables that
 * pair an input with its exact result or failure message. The types in `fixture` are plain data;
 * the Enum, Record and Tagged specialisations after them give the codec their keys, order and
 * flags. Tests on Document::parse and parse_value cover syntax, repeated keys and positions, while
 * those on read<T> add types, defaults and key paths. Messages are mostly compared whole, so
 * rewording one breaks rows here. The tests share no mutable state and do not depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/json/codec.h"
#include "base/json/document.h"

namespace fixture {

enum class Color { red, green };

struct Point {
  std::uint64_t x = 0;
  std::optional<std::uint64_t> y;
  // This default serves the list form only: [1] reads as a red point, while the object {"x":2} is
  // refused because the `color` key is missing.
  Color color = Color::red;
};

struct Empty {};
struct Labelled {
  std::string label;
};
// Deriving from the variant makes a distinct type that can carry its own Tagged specialisation.
// Shape and Outer both begin with Empty, yet use different tag keys and names. The inherited
// constructors let an alternative be assigned as with the plain variant.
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

// A record whose later keys may be absent: `level` reads as 5 and `tone` as green, and `tone` is
// left out while it is green.
struct Knob {
  std::string id;
  std::uint64_t level = 5;
  // Green is not the enumeration's zero value, so the tests can tell that an absent `tone` takes
  // this initializer: a red one would show up in the written text.
  Color tone = Color::green;
};

// A record whose `dial` is left out while its level is the default 5.
struct Panel {
  struct Dial {
    std::uint64_t level = 5;
    // True at the default level, the state in which the tests expect `dial` to be left out. That
    // holds even if the input spelled it out: {"id":"a","dial":{"level":5}} is written back as
    // {"id":"a"}.
    bool is_empty() const { return level == 5; }
  };
  std::string id;
  Dial dial;
};

// A record with no positional form.
struct Named {
  std::string label;
};

}  // namespace fixture

namespace base::json {
// These specialisations have to be declared before anything instantiates the codec for the fixture
// types, which is why they stand between the types and the tests.
template <>
struct Enum<fixture::Color> {
  // Listed in enumerator order, so red (0) is the first name and green (1) the second. The
  // "expected `red` or `green`" part of a failure message follows the same order.
  static constexpr std::array<std::string_view, 2> names = {"red", "green"};
};
template <>
struct Record<fixture::Point> {
  static constexpr std::string_view name = "Point";
  // The order here is the order of writing, of the positions in the list form and of the names in
  // an unknown-field message. Only `x` lacks kMayOmitInArray, so [1] reads but [] fails with
  // "invalid length 0". The flag covers lists only; an absent `color` key in an object is still an
  // error.
  static constexpr auto fields = std::make_tuple(field("x", &fixture::Point::x),
                                                 field("y", &fixture::Point::y, kMayOmitInArray),
                                                 field("color", &fixture::Point::color, kMayOmitInArray));
};
template <>
struct Record<fixture::Empty> {
  static constexpr std::string_view name = "Empty";
  // With no fields, a key besides the tag is refused: {"state":"none","extra":1} fails with "there
  // are no fields", and the list ["none","x"] fails on its second element.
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
  // Parallel to the alternatives of Variant: the name at position 1, "labelled", selects the
  // alternative at index 1. Reordering one without the other would read the wrong record.
  static constexpr std::array<std::string_view, 2> names = {"empty", "labelled"};
  // Lets the tag be a position in `names` when a Shape is read inside another tagged record's
  // entries. There, "kind":1 means "labelled" and "kind":2 is out of range; a Shape read on its
  // own accepts the name only.
  static constexpr bool integer_tag_when_held = true;
};
template <>
struct Record<fixture::Holder> {
  static constexpr std::string_view name = "Holder";
  // With kNullWhenAbsent an empty `when` is written as null, while Point's `y`, also optional but
  // without the flag, is left out altogether. Reading does not need the key in either case.
  static constexpr auto fields = std::make_tuple(field("shape", &fixture::Holder::shape),
                                                 field("when", &fixture::Holder::when, kNullWhenAbsent));
};
template <>
struct Record<fixture::Knob> {
  static constexpr std::string_view name = "Knob";
  // `level` and `tone` may both be missing from the input, but only `tone` has kOmitWhenDefault.
  // So {"id":"a"} is written back with "level":5 added and no `tone`.
  static constexpr auto fields =
      std::make_tuple(field("id", &fixture::Knob::id), field("level", &fixture::Knob::level, kDefaultWhenAbsent | kMayOmitInArray),
                      field("tone", &fixture::Knob::tone, kDefaultWhenAbsent | kOmitWhenDefault | kMayOmitInArray));
};
template <>
struct Record<fixture::Panel::Dial> {
  static constexpr std::string_view name = "Dial";
  static constexpr auto fields = std::make_tuple(field("level", &fixture::Panel::Dial::level));
};
template <>
struct Record<fixture::Panel> {
  static constexpr std::string_view name = "Panel";
  // The two flags on `dial` work in opposite directions: kDefaultWhenAbsent lets reading succeed
  // without the key, and kOmitWhenEmpty leaves it out on writing. Without the first, text written
  // for an empty dial could not be read back.
  static constexpr auto fields = std::make_tuple(
      field("id", &fixture::Panel::id), field("dial", &fixture::Panel::dial, kDefaultWhenAbsent | kOmitWhenEmpty));
};
template <>
struct Record<fixture::Named> {
  static constexpr std::string_view name = "Named";
  // Refuses the list form that the other records accept, so ["a"] fails as a sequence instead of
  // filling `label` by position.
  static constexpr bool object_only = true;
  static constexpr auto fields = std::make_tuple(field("label", &fixture::Named::label));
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
  std::string message;  // the whole failure message, when it fails
  // Syntax is the default because most failing rows are malformed text; the repeated-key rows name
  // `data`, since their text is well-formed.
  Error::Kind kind = Error::Kind::syntax;
  // Names the object that holds the repeated key, not the key itself: `c` repeated in the first
  // element of the list at a.b gives "a.b[0]", and a repeat in the outermost object gives an empty
  // path.
  std::string path = {};
};

TEST(StrictJson, ParsingRules) {
  // 127 nested lists parse and 128 do not, which fixes the default max_depth of 128 as the first
  // depth refused, not the last one allowed.
  std::string deep127 = std::string(127, '[') + std::string(127, ']');
  std::string deep128 = std::string(128, '[') + std::string(128, ']');
  using namespace std::string_literals;
  // Rows with a NUL byte need the `s` suffix: it takes the length from the literal, whereas
  // building a string from a plain character pointer would stop at the NUL and drop the bytes
  // under test.
  const ParseCase cases[] = {
      {R"({"a":1,"b":2})", true, ""},
      {R"({"a":1,"a":2})", false, "duplicate field `a`", Error::Kind::data},
      {R"({"a":{"b":[{"c":1,"c":1}]}})", false, "duplicate field `c`", Error::Kind::data, "a.b[0]"},
      {R"({"data":{"hints":[],"hints":[]}})", false, "duplicate field `hints`", Error::Kind::data, "data"},
      {R"([{"x":1},{"x":1}])", true, ""},
      {deep127, true, ""},
      {deep128, false, "recursion limit exceeded"},
      {R"({"a":1} x)", false, "trailing characters"},
      {R"({"a":1} {"a":1})", false, "trailing characters"},
      {"{\"a\":1}\n \t\r", true, ""},
      {"", false, "EOF while parsing a value"},
      {R"({"a":1)", false, "EOF while parsing an object"},
      {"[1,", false, "EOF while parsing a list"},
      {R"(["abc)", false, "EOF while parsing a string"},
      {"[1,]", false, "trailing comma"},
      {R"({"a":1,})", false, "trailing comma"},
      {"[1 2]", false, "unexpected number literal; expected ']'"},
      {"18446744073709551615", true, ""},
      {"-9223372036854775808", true, ""},
      // nlohmann's lexer reads a NUL byte as the end of the text.
      {"{\"a\":1}\0"s, false, "trailing characters"},
      {"{\"a\":1}\0{\"b\":2}"s, false, "trailing characters"},
      {"[1,\0 2]"s, false, "unexpected NUL byte"},
      {"[\"a\0\"]"s, false, "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\xEF\xBB\xBF{}", false, "unexpected byte order mark"},
      {"\xEF{}", false, "invalid literal"},
      {" \xEF\xBB\xBF{}", false, "invalid literal"},
      // Causes in our words; the offending token is never repeated.
      {R"({"a":tru})", false, "invalid literal"},
      {"[-]", false, "invalid number"},
      {"[1e999]", false, "number out of range"},
      {R"(["\x"])", false, "invalid escape"},
      {R"(["\u12"])", false, "invalid escape"},
      {R"(["\udc00"])", false, "lone surrogate in hex escape"},
      {"[\"a\xff\"]", false, "invalid UTF-8 in a string"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text);
    EXPECT_EQ(doc.has_value(), c.ok) << c.text;
    // error() may only be called when there is no value, so the details are compared only if the
    // parse did fail. A wrong outcome is already reported by the check above.
    if (!c.ok && !doc) {
      EXPECT_EQ(doc.error().message, c.message) << c.text.substr(0, 40);
      EXPECT_EQ(doc.error().kind, c.kind) << c.text.substr(0, 40);
      EXPECT_EQ(doc.error().path, c.path) << c.text.substr(0, 40);
    }
  }
}

TEST(StrictJson, SyntaxFailuresNeverRepeatTheInput) {
  // One bad byte at the end of a 2 MiB string: the answer names it, and is small and valid UTF-8.
  std::string text = "{\"a\":\"" + std::string(2 << 20, 'x') + "\xC0\"}";
  auto doc = Document::parse(text);
  ASSERT_FALSE(doc.has_value());
  // The column is that of the bad byte itself: 6 bytes of opening text, 2 << 20 = 2097152 filler
  // bytes, then 1 more, giving 2097159.
  EXPECT_EQ(doc.error().describe(), "invalid UTF-8 in a string at line 1 column 2097159");

  auto overflow = Document::parse("[1, 2e400]");
  ASSERT_FALSE(overflow.has_value());
  // A number is reported at its last byte: it starts at column 5 and its final 0 is at column 9.
  EXPECT_EQ(overflow.error().describe(), "number out of range at line 1 column 9");

  auto nul = Document::parse(std::string("[1]\n\0tail", 9));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().describe(), "trailing characters at line 2 column 1");
}

TEST(StrictJson, LastWinsModeKeepsTheLaterValue) {
  // The switch reaches every depth: the outer `a` ends as 3 and the nested `c` as 2. The same kind
  // of repeat fails under default options below.
  auto v = parse_value(R"({"a":1,"b":{"c":1,"c":2},"a":3})", {.last_wins = true});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(dump(*v), R"({"a":3,"b":{"c":2}})");
  EXPECT_FALSE(parse_value(R"({"a":1,"a":3})").has_value());

  // Last-wins at named paths only: the maps in "m" may repeat a key; every other object may not,
  // whether beside them, inside them or at the same depth under another key.
  static constexpr std::string_view kMaps[] = {"m[]", "x.y"};
  // The options hold only a span, so the path array has to outlive every parse that uses them.
  // "m[]" covers the objects that are elements of the list `m`, and "x.y" the object under `y`
  // inside `x`.
  const ParseOptions options{.last_wins_at = kMaps};
  auto inner = parse_value(R"({"m":[{"k":1,"k":2}],"x":{"y":{"k":1,"k":3}}})", options);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(dump(*inner), R"({"m":[{"k":2}],"x":{"y":{"k":3}}})");
  struct Case {
    std::string text;
    std::string path;
  };
  // Each path shows where the permission stops: the outermost object, a value inside a permitted
  // map, another list, and the parent `x` of a permitted map. In the last row a single key
  // contains the dot; it is not the two-step path "x.y", although the reported path looks the
  // same.
  const Case refused[] = {
      {R"({"a":1,"m":[{"k":1}],"a":2})", ""},
      {R"({"m":[{"k":{"v":null,"v":null}}]})", "m[0].k"},
      {R"({"n":[{"k":1,"k":2}]})", "n[0]"},
      {R"({"x":{"k":1,"k":2}})", "x"},
      {R"({"x.y":{"k":1,"k":2}})", "x.y"},
  };
  for (const auto& c : refused) {
    auto r = parse_value(c.text, options);
    ASSERT_FALSE(r.has_value()) << c.text;
    // "duplicate field" is 15 characters long, so the comparison leaves out the key name, which
    // differs between rows.
    EXPECT_EQ(r.error().message.substr(0, 15), "duplicate field") << c.text;
    EXPECT_EQ(r.error().path, c.path) << c.text;
  }
}

TEST(StrictJson, FailuresCarryLineAndColumn) {
  auto doc = Document::parse("{\n  \"a\": 1,\n  \"a\": 2\n}");
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().line, 3u);
  // A repeated key is reported at its closing quote: two spaces, the opening quote at column 3,
  // `a` at 4 and the closing quote at 5.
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
  // A value of the wrong kind is reported where it ends. On the second line the key takes columns
  // 1 to 7, the colon 8 and "blue" with its quotes 9 to 14.
  EXPECT_EQ(data.error().with_path(),
            "color: unknown variant `blue`, expected `red` or `green` at line 2 column 14");
}

TEST(StrictJson, UnsignedIntegers) {
  struct Case {
    std::string x;
    std::string failure;  // empty when it reads
  };
  // 18446744073709551615 is the largest 64-bit unsigned value. One more no longer fits an integer
  // token and arrives as a floating value, so the message complains about the type and not the
  // range. 1.0 and 1e3 are refused too, because the token's form decides and not whether its value
  // is whole.
  const Case cases[] = {
      {"0", ""},
      {"18446744073709551615", ""},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      // An unsigned field takes no minus sign, "-0" included.
      {"-0", "invalid value: integer `-0`, expected u64"},
      {"1.5", "invalid type: floating point `1.5`, expected u64"},
      {"1e3", "invalid type: floating point `1000`, expected u64"},
      {"1.0", "invalid type: floating point `1`, expected u64"},
      {"\"1\"", "invalid type: string \"1\", expected u64"},
      {"null", "invalid type: null, expected u64"},
  };
  for (const auto& c : cases) {
    // `color` comes before `x` here but after it in the expected text, which shows that writing
    // follows the record's field order and not the input's.
    auto p = read<Point>("{\"color\":\"red\",\"x\":" + c.x + "}");
    if (c.failure.empty()) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a successful read.
      ASSERT_TRUE(p.has_value()) << c.x << ": " << p.error().message;
      EXPECT_EQ(to_text(*p), "{\"x\":" + c.x + ",\"color\":\"red\"}");
    } else {
      ASSERT_FALSE(p.has_value()) << c.x;
      EXPECT_EQ(p.error().message, c.failure) << c.x;
      EXPECT_EQ(p.error().path, "x") << c.x;
    }
  }
}

TEST(StrictJson, FloatsKeepTheSignOfMinusZero) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {{"-0", -0.0}, {"0", 0.0}, {"-0.0", -0.0}, {"-0e0", -0.0}, {"-5", -5.0}, {"1e3", 1000.0}};
  for (const auto& c : cases) {
    auto v = read<double>(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
    // -0.0 and 0.0 compare equal, so the check above cannot tell them apart; only the sign bit
    // shows that "-0", an integer token, became negative zero in a double.
    EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text;
  }
  // A signed integer field reads "-0" as 0, as it always has: there is no negative zero to keep.
  EXPECT_EQ(read<std::int64_t>("-0"), 0);
  auto text = read<double>("\"1\"");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "invalid type: string \"1\", expected f64");
}

TEST(StrictJson, RecordReadingRules) {
  struct Case {
    std::string text;
    std::string result;  // compact form when read, or the failure message
  };
  // The rows cover key order, null for an optional field, an enumeration written as a one-key
  // object, the list form and shortened messages. In the last row, 63 letters and a two-byte
  // character make 65 bytes; cutting at 64 would split the character, so it is dropped whole.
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
      // Input shown in an error text is escaped and cut short, never echoed raw or whole.
      {R"({"x":1,"z\u0000\n":2})", "unknown field `z\\u0000\\u000a`, expected one of `x`, `y`, `color`"},
      {R"({"x":1,"color":")" + std::string(100, 'g') + "\"}",
       "unknown variant `" + std::string(64, 'g') + "…`, expected `red` or `green`"},
      {R"({"x":1,")" + std::string(63, 'k') + "é\":2}",
       "unknown field `" + std::string(63, 'k') + "…`, expected one of `x`, `y`, `color`"},
  };
  for (const auto& c : cases) {
    auto p = read<Point>(c.text);
    // Folding both outcomes into one string lets a single column hold either, and a row that
    // unexpectedly fails prints its message as the difference.
    std::string got = p ? to_text(*p) : p.error().message;
    EXPECT_EQ(got, c.result) << c.text;
  }
}

TEST(StrictJson, ObjectOnlyRecordsRefuseThePositionalForm) {
  EXPECT_EQ(read<fixture::Named>(R"({"label":"a"})").value().label, "a");
  auto positional = read<fixture::Named>(R"(["a"])");
  ASSERT_FALSE(positional.has_value());
  EXPECT_EQ(positional.error().message, "invalid type: sequence, expected struct Named");
}

TEST(StrictJson, TaggedRecords) {
  using fixture::Outer;
  struct Case {
    std::string text;
    std::string result;
  };
  // The tag may stand anywhere in an object, as the row with `state` last shows, but it is written
  // first. In the list form it is the first element and the fields follow in order, so
  // ["held",["labelled","b"],7] fills `shape` from the inner list and `when` with 7.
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
  auto outside = read<fixture::Shape>(R"({"kind":1,"label":"a"})");
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().message, "invalid type: integer `1`, expected variant identifier");
}

TEST(StrictJson, PathOfAFailure) {
  // The first two elements are valid list-form points, so reading reaches index 2 and fails on its
  // `x`.
  auto v = read<std::vector<Point>>(R"([[1],[1],{"x":"s","color":"red"}])");
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().path, "[2].x");
  auto h = read<fixture::Outer>(R"({"state":"held","shape":{"kind":"labelled","label":5}})");
  ASSERT_FALSE(h.has_value());
  // The path follows keys only; the chosen alternatives "held" and "labelled" add no steps of
  // their own.
  EXPECT_EQ(h.error().path, "shape.label");
}

TEST(StrictJson, DefaultedFieldsReadWhenAbsentAndAreLeftOutAtTheirDefault) {
  struct Case {
    std::string text;
    std::string result;  // compact form when read, or the failure message
    std::string value;   // the generic value's text, when read
  };
  const Case cases[] = {
      {R"({"id":"a"})", R"({"id":"a","level":5})", R"({"id":"a","level":5})"},
      {R"({"id":"a","level":0,"tone":"red"})", R"({"id":"a","level":0,"tone":"red"})",
       R"({"id":"a","level":0,"tone":"red"})"},
      {R"({"id":"a","tone":"green"})", R"({"id":"a","level":5})", R"({"id":"a","level":5})"},
      // A default stands in for an absent key only: null is still a value of the wrong type.
      {R"({"id":"a","level":null})", "invalid type: null, expected u64", ""},
      {R"({"id":"a","tone":null})", "expected value", ""},
      {R"({"level":1})", "missing field `id`", ""},
      {R"(["a"])", R"({"id":"a","level":5})", R"({"id":"a","level":5})"},
  };
  for (const auto& c : cases) {
    auto k = read<fixture::Knob>(c.text);
    std::string got = k ? to_text(*k) : k.error().message;
    EXPECT_EQ(got, c.result) << c.text;
    // The generic value has to leave out the same members as the direct text, so both ways of
    // writing are checked against the same rules. Failed reads have no value to convert, and their
    // third column stays empty.
    if (k) {
      EXPECT_EQ(dump(to_value(*k)), c.value) << c.text;
    }
  }
}

TEST(StrictJson, RecordMemberLeftOutWhileEmpty) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"id":"a"})", R"({"id":"a"})"},
      {R"({"id":"a","dial":{"level":5}})", R"({"id":"a"})"},
      {R"({"id":"a","dial":{"level":6}})", R"({"id":"a","dial":{"level":6}})"},
      {R"({"id":"a","dial":null})", "invalid type: null, expected struct Dial"},
  };
  for (const auto& [text, result] : cases) {
    auto p = read<fixture::Panel>(text);
    // The second row gives `dial` explicitly at its default and loses it on writing, so writing
    // depends on the value held and not on whether the key was present.
    EXPECT_EQ(p ? to_text(*p) : p.error().message, result) << text;
  }
}

TEST(StrictJson, MapsByTextKey) {
  using Labels = std::map<std::string, fixture::Labelled, std::less<>>;
  const std::string text = R"({"b":{"label":"1"},"a":{"label":"2"},"b":{"label":"3"}})";
  EXPECT_EQ(read<Labels>(text).error().message.substr(0, 15), "duplicate field");
  static constexpr std::string_view kRoot[] = {""};
  auto labels = read<Labels>(text, {.last_wins_at = kRoot});
  ASSERT_TRUE(labels.has_value()) << labels.error().message;
  // The later `b` wins with label 3, and `a` is written first because the map orders its keys,
  // whatever their order in the input.
  EXPECT_EQ(to_text(*labels), R"({"a":{"label":"2"},"b":{"label":"3"}})");
  // Last-wins at the map does not reach the records inside it.
  EXPECT_FALSE(read<Labels>(R"({"a":{"label":"1","label":"2"}})", {.last_wins_at = kRoot}).has_value());
  auto bad = read<Labels>(R"({"a":{"label":"1"},"b":{"label":5}})");
  ASSERT_FALSE(bad.has_value());
  // A map key becomes a path step just as a record's field name does, so the failure in the second
  // entry reads "b.label".
  EXPECT_EQ(bad.error().path, "b.label");
  EXPECT_FALSE(read<Labels>("[]").has_value());
}

TEST(StrictJson, GenericValueSortsKeysAndRecordsReadFromIt) {
  Point p{.x = 3, .y = 4, .color = fixture::Color::green};
  EXPECT_EQ(to_text(p), R"({"x":3,"y":4,"color":"green"})");
  // The direct text keeps the record's field order (x, y, color), while the generic value sorts
  // its keys (color, x, y). Code that compares the two forms as bytes would see a difference
  // although the data is equal.
  EXPECT_EQ(dump(to_value(p)), R"({"color":"green","x":3,"y":4})");
  auto back = from_value<Point>(to_value(p));
  ASSERT_TRUE(back.has_value());
  // Point has no equality operator, so the round trip is compared through its text, which covers
  // all three fields here because `y` is set.
  EXPECT_EQ(to_text(*back), to_text(p));
}

TEST(StrictJson, StringEscapingIsByteStable) {
  std::string s = "q\"b\\/\b\f\n\r\t\x01\x1f\x7f h\xc3\xa9";
  std::string out;
  append_quoted(out, s);
  EXPECT_EQ(out, "\"q\\\"b\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f h\xc3\xa9\"");
  auto back = read<std::string>(out);
  ASSERT_TRUE(back.has_value());
  // Reading the quoted form back must give the original bytes, which shows that the escapes
  // written are ones the strict parser accepts.
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace base::json

// The stored records: the exact written bytes, and reading with undeclared keys skipped, optional
// values missing or null, and missing or repeated keys refused.
#include "apps/api/account_sync/portable/records.h"

#include <gtest/gtest.h>

namespace account_sync::portable {
namespace {

// Compares whole strings, so reordering the fields of a record or leaving out an absent value
// fails here. The expected key order is that of the field tuples, not alphabetical.
TEST(Records, WrittenFormIsByteStable) {
  Shadow shadow{json::Value{{"kind", "setting"}}, Reason::no_matching_mode, std::nullopt};
  EXPECT_EQ(base::json::to_text(shadow), R"({"value":{"kind":"setting"},"reason":"no_matching_mode","local":null})");
  Modes modes{"a", {{"a", "regular"}, {"s", "super"}}, std::nullopt};
  EXPECT_EQ(base::json::to_text(modes), R"({"active":"a","profiles":[["a","regular"],["s","super"]],"super_polish":null})");
  EXPECT_EQ(base::json::to_text(Theme{"midnight", "dark"}), R"({"id":"midnight","kind":"dark"})");
}

// Passes through the nested records, the [id, kind] pairs and a present optional, so a field left
// out of a record's tuple shows up as inequality if it is set here.
TEST(Records, LocalRoundTrips) {
  Local local;
  local.settings.ui_language = transcription::TextLanguage::he;
  local.vocabulary.hints = {{base::Uuid::parse("0a000000-0000-4000-8000-000000000000"), "x", true}};
  local.modes = Modes{"s", {{"s", "super"}}, SuperPolish{"Short.", {}}};
  auto text = base::json::to_text(local);
  auto back = base::json::read<Local>(text);
  // Must stop the test on failure, as the next line dereferences the result; the text is printed
  // to show what was refused.
  ASSERT_TRUE(back.has_value()) << text;
  EXPECT_EQ(*back, local);
}

// Theme has only required fields, which makes it the plain case; the array form is refused because
// the record is declared object_only.
TEST(Records, ReadingRules) {
  const struct {
    std::string what;
    std::string text;
    bool ok;
  } rows[] = {
      {"undeclared key skipped", R"({"id":"t","kind":"dark","since":3})", true},
      {"missing key", R"({"id":"t"})", false},
      {"repeated key", R"({"id":"t","kind":"dark","kind":"light"})", false},
      {"positional form", R"(["t","dark"])", false},
  };
  for (const auto& row : rows) EXPECT_EQ(base::json::read<Theme>(row.text).has_value(), row.ok) << row.what;

  // Here "local" is left out altogether, which reads the same as null.
  auto shadow = base::json::read<Shadow>(R"({"value":1,"reason":"unsupported"})");
  ASSERT_TRUE(shadow.has_value());
  EXPECT_EQ(shadow->local, std::nullopt);
  EXPECT_FALSE(base::json::read<Shadow>(R"({"value":1,"reason":"Unsupported","local":null})").has_value());
  auto modes = base::json::read<Modes>(R"({"active":"a","profiles":[["a","regular"]],"super_polish":null,"x":[]})");
  ASSERT_TRUE(modes.has_value());
  EXPECT_EQ(modes->super_polish, std::nullopt);
  // A profile needs exactly two elements, so one bad pair refuses the whole record.
  EXPECT_FALSE(base::json::read<Modes>(R"({"active":"a","profiles":[["a"]]})").has_value());
}

}  // namespace
}  // namespace account_sync::portable

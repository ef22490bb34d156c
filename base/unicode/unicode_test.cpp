#include "base/unicode/unicode.h"

#include <gtest/gtest.h>

namespace base::unicode {
namespace {

TEST(Unicode, DecodeReadsIllFormedBytesAsReplacementCharacters) {
  // "a", a lone continuation byte, "é", a truncated three-byte sequence at the end.
  const std::string text = "a\x80\xC3\xA9\xE2\x82";
  const auto chars = decode(text);
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[0].code, U'a');
  EXPECT_EQ(chars[1].code, 0xFFFDu);
  EXPECT_EQ(chars[2].code, U'é');
  EXPECT_EQ(chars[3].code, 0xFFFDu);
  // The ranges cover every byte once, in order.
  std::size_t at = 0;
  for (const auto& c : chars) {
    EXPECT_EQ(c.begin, at);
    at = c.end;
  }
  EXPECT_EQ(at, text.size());
  // Walking one character at a time meets the same characters, also across a four-byte one.
  const std::string walked = text + "\xF0\x9F\x98\x80z";
  const auto all = decode(walked);
  std::size_t i = 0;
  for (std::size_t pos = 0; pos < walked.size(); ++i) {
    const Char c = next(walked, pos);
    ASSERT_LT(i, all.size());
    EXPECT_EQ(c.code, all[i].code);
    EXPECT_EQ(c.begin, all[i].begin);
    EXPECT_EQ(c.end, all[i].end);
    pos = c.end;
  }
  EXPECT_EQ(i, all.size());
}

TEST(Unicode, WhiteSpaceIsTheUnicodePropertyNotJustAscii) {
  struct Case {
    std::string text;
    bool blank;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", true, ""},
      {" \t\r\n", true, ""},
      {"\u00A0\u3000\u2028\u0085", true, ""},
      {"\u200B", false, "\u200B"},  // zero-width space has no White_Space property
      {"\u00A0 hi there\u202F\n", false, "hi there"},
      {"\x80", false, "\x80"},  // an ill-formed byte is not space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(blank(c.text), c.blank);
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
  EXPECT_EQ(trim_end(" a b \u3000"), " a b");
}

TEST(Unicode, PropertiesComeFromIcu) {
  EXPECT_TRUE(is_alphabetic(U'ש'));
  EXPECT_TRUE(is_alphabetic(U'ª'));
  EXPECT_FALSE(is_alphabetic(U'5'));
  EXPECT_FALSE(is_alphabetic(U'-'));
  EXPECT_TRUE(is_numeric(U'²'));
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_TRUE(is_numeric(0x0663));  // Arabic-Indic three
  EXPECT_FALSE(is_numeric(U'x'));
}

TEST(Unicode, LowerCaseIsTheFullMapping) {
  EXPECT_EQ(to_lower("DON'T Stop"), "don't stop");
  EXPECT_EQ(to_lower("ÉCOLE"), "école");
  EXPECT_EQ(to_lower("İ"), "i\u0307");  // one capital gives two code points
  EXPECT_EQ(to_lower("שלום"), "שלום");
  EXPECT_EQ(to_lower("ΣΑΣ"), "σας");  // final sigma by context
}

TEST(Unicode, UpperCaseIsTheFullMapping) {
  EXPECT_EQ(to_upper("ctrl+shift+f10"), "CTRL+SHIFT+F10");
  EXPECT_EQ(to_upper("école"), "ÉCOLE");
  EXPECT_EQ(to_upper("ß"), "SS");  // one small letter gives two capitals
  EXPECT_EQ(to_upper("⌘+a"), "⌘+A");
}

}  // namespace
}  // namespace base::unicode

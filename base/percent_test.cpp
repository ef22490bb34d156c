#include "base/percent.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(PercentDecode, DecodesPairsAndKeepsMalformedEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"/a%20b", "/a b"},
      {"%2e%2E/x", "../x"},
      {"%e2%82%ac", "\xe2\x82\xac"},
      {"%00", std::string_view("\0", 1)},
      {"100%", "100%"},        // nothing after the sign
      {"%4", "%4"},            // one digit at the end
      {"%zz%41", "%zzA"},      // not hexadecimal, then a good pair
      {"%%41", "%A"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace base

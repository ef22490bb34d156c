/*
 * Checks encoding and decoding against known pairs, joining of pieces, and refusal of malformed
 * text.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {
namespace {

TEST(Base64, EncodesTheRfcVectorsAndDecodesThemBack) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : cases) {
    EXPECT_EQ(base64_encode(std::string_view(plain)), coded);
    EXPECT_EQ(base64_decode(coded), plain);
  }
  // Bytes above 127 must not be sign-extended; the indexes here are 63, 63 and 56.
  EXPECT_EQ(base64_encode(std::string_view("\xff\xfe", 2)), "//4=");
}

// The split at 6 falls between triples, so only the last 4 bytes produce padding.
TEST(Base64, PiecesOfWholeTriplesJoinIntoTheWhole) {
  std::vector<std::uint8_t> bytes(10);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  std::string joined;
  base64_append(joined, std::span(bytes).first(6));
  base64_append(joined, std::span(bytes).subspan(6));
  EXPECT_EQ(joined, base64_encode(bytes));
}

// "Zh==" would give the same byte as "Zg==", but its leftover bits are 0x1000 instead of zero.
TEST(Base64, StrictDecodingRefusesWhatIsNotCanonical) {
  for (const char* bad : {"Zg=", "Zg===", "Z===", "Zm9v!A==", "Zg==Zg==", "Zh==", "Zm9=", "Zm 9v", "=Zm9"})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

}  // namespace
}  // namespace base

/*
 * Checks the WAV header and each way of reading an Upload against real files in a temporary
 * directory. make() writes the content and opens an Upload over it, with a declared length that
 * can differ from the true one, which is how the tests imitate a file that grew or was cut.
 * drain() joins a body's blocks so the result can be compared with the expected bytes. Sizes are
 * picked around the 49,152-byte block.
 */
#include "apps/api/providers/cloud/upload.h"

#include <gtest/gtest.h>

#include "apps/api/providers/cloud/errors.h"
#include "base/base64.h"
#include "base/fs/atomic_file.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace providers::cloud::upload {
namespace {

// The bytes repeat only every 251 positions, and 49,152 is not a multiple of 251, so a block that
// is repeated, lost or shifted changes the result.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 % 251);
  return s;
}

// An upload of `content` on disk behind `header`, declaring `len` (default: the true length).
Upload make(const base::testing::TempDir& dir, const std::string& content, std::string header = {},
            std::optional<std::uint64_t> len = std::nullopt) {
  // Each call replaces the same "audio" file, so a test that makes two uploads in one directory
  // gives the second its own fresh content.
  EXPECT_TRUE(base::fs::write_file_atomically(dir / "audio", content).has_value());
  const auto total = len.value_or(header.size() + content.size());
  return Upload(std::move(header), dir / "audio.gemini-upload.json", "audio/wav",
                base::fs::File::open_for_read(dir / "audio").value(), total);
}

Result<std::string> drain(Body& body) {
  std::string all;
  while (true) {
    auto block = body.next();
    if (!block) return std::unexpected(error(transcription::ErrorCode::provider_failed, block.error(), transcription::Retry::yes));
    if (block->empty()) return all;
    all += *block;
  }
}

TEST(WavHeader, SizesAndTheirLimit) {
  auto h = wav_header(0).value();
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  // An empty recording still has 36 (0x24) bytes after the size field. The explicit length 4 keeps
  // the zero bytes, which would otherwise end the string.
  EXPECT_EQ(h.substr(4, 4), std::string("\x24\0\0\0", 4));
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(h.substr(24, 4), std::string("\x80\x3e\0\0", 4));  // 16000
  EXPECT_EQ(h.substr(36, 8), std::string("data\0\0\0\0", 8));
  EXPECT_EQ(wav_header(1000).value().substr(40, 4), std::string("\xe8\x03\0\0", 4));
  EXPECT_EQ(wav_header(4'294'967'296ull).error(), size_error());
}

// The second digest also shows that the first one rewound the file: with the reader left at the
// end, it would fail on the byte count.
TEST(Upload, DigestKeysByCredentialButHashesOnlyTheAudio) {
  base::testing::TempDir dir;
  auto upload = make(dir, pattern(100'000), "HDR");
  auto a = upload.digest("key-a").value();
  auto content = upload.sha256();
  auto b = upload.digest("key-b").value();
  EXPECT_NE(a, b);
  EXPECT_EQ(content, upload.sha256());
  base::Sha256 expected;
  expected.update("HDR");
  expected.update(pattern(100'000));
  EXPECT_EQ(*upload.sha256(), expected.finish());
}

TEST(Upload, AFileLongerThanDeclaredFailsDigestAndItsStreamedBody) {
  base::testing::TempDir dir;
  const auto content = pattern(100'001);
  EXPECT_EQ(make(dir, content, {}, 100'000).digest("k").error(), storage_error());
  auto upload = make(dir, content, {}, 100'000);
  auto body = upload.stream(std::nullopt).value();
  EXPECT_EQ(body.length(), 100'000u);
  // The declared 100,000 bytes are two full blocks and 1,696 more. The extra byte is noticed only
  // when the third block is read, so the first two succeed.
  ASSERT_EQ(body.next().value().size(), kBlockBytes);
  ASSERT_EQ(body.next().value().size(), kBlockBytes);
  auto last = body.next();
  ASSERT_FALSE(last.has_value());
  EXPECT_EQ(last.error(), "Saved audio changed.");
}

TEST(Upload, ASmallBodyIsReadBeforeTheRequestAndOnlyOnce) {
  base::testing::TempDir dir;
  auto upload = make(dir, pattern(1000), "HDR");
  auto body = upload.stream(std::nullopt).value();
  // The file may go now: the small body was read whole.
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "audio", "changed").has_value());
  EXPECT_EQ(drain(body).value(), "HDR" + pattern(1000));
  // The first stream() took the reader, so there is nothing left to read from.
  EXPECT_EQ(upload.stream(std::nullopt).error(), storage_error());

  // At 1,000 bytes the body is read ahead, so the surplus byte fails stream() itself and not a
  // later next().
  auto longer = make(dir, pattern(1001), {}, 1000);
  EXPECT_EQ(longer.stream(std::nullopt).error(), storage_error());
}

TEST(Upload, InlineBodyBase64JoinsAcrossBlocks) {
  base::testing::TempDir dir;
  // Header and content make 49,153 bytes, one more than a block, so the last base64 block encodes
  // a single byte.
  const auto content = pattern(49'153 - 44);
  const auto header = wav_header(content.size()).value();
  auto upload = make(dir, content, header);
  auto body = upload.inline_body("PRE", "SUF").value();
  EXPECT_EQ(body.length(), 3 + (49'153 + 2) / 3 * 4 + 3);
  EXPECT_EQ(body.next().value(), "PRE");
  // 49,152 bytes are 16,384 groups of 3, so 65,536 characters without padding; the one byte left
  // becomes 4 characters with padding.
  EXPECT_EQ(body.next().value().size(), 65'536u);
  EXPECT_EQ(body.next().value().size(), 4u);
  EXPECT_EQ(body.next().value(), "SUF");
  EXPECT_TRUE(body.next().value().empty());

  // The first body has already been read to its end, so a second upload supplies the joined text.
  auto again = make(dir, content, header);
  auto streamed = again.inline_body("PRE", "SUF").value();
  auto whole = drain(streamed).value();
  EXPECT_EQ(whole, "PRE" + base::base64_encode(header + content) + "SUF");
  EXPECT_EQ(whole.size(), body.length());
}

// The size is above one block, so stream() does not read ahead. The second block wants 10,849
// bytes and the file has 10,848 left.
TEST(Upload, AStreamedBodyThatEndsEarlyFails) {
  base::testing::TempDir dir;
  auto upload = make(dir, pattern(60'000), {}, 60'001);
  auto body = upload.stream(std::nullopt).value();
  ASSERT_TRUE(body.next().has_value());
  EXPECT_EQ(body.next().error(), "unexpected end of file");
}

TEST(Upload, RangesSpanHeaderAndFile) {
  base::testing::TempDir dir;
  const auto content = pattern(500);
  const std::string header(44, 'H');
  auto upload = make(dir, content, header);
  EXPECT_EQ(upload.range(40, 8).value(), "HHHH" + content.substr(0, 4));
  // The logical content is 44 + 500 = 544 bytes, so this slice ends exactly at the end and one
  // byte more is refused.
  EXPECT_EQ(upload.range(544 - 10, 10).value(), content.substr(490));
  EXPECT_EQ(upload.range(544 - 10, 11).error(), storage_error());
  // With plain addition the end would wrap to 1 and look valid.
  EXPECT_EQ(upload.range(UINT64_MAX, 2).error(), storage_error());
  EXPECT_EQ(upload.range(100, 0).value(), "");
}

}  // namespace
}  // namespace providers::cloud::upload

/*
 * Checks manifest verification against small files in a temporary folder, then the two path
 * functions on plain text. The fixture writes two runtime files but no manifest; check() writes
 * one and runs verify in its strict mode. entry() describes whatever bytes it is given rather than
 * what is on disk, and that is how the cases produce mismatches.
 */
#include "apps/desktop/updates/resources.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace shell::resources {
namespace {

class ResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::fs::make_private_dir(dir_ / "runtime/whisper"));
    put("runtime/whisper/server", "server bytes");
    put("runtime/ffmpeg", "ffmpeg");
  }
  // ASSERT_TRUE returns from this helper only; the calling test goes on, with the failure
  // recorded.
  void put(const std::string& name, std::string_view bytes) {
    ASSERT_TRUE(base::fs::write_file_atomically(dir_ / name, bytes));
  }
  // Doubled braces are fmt's escape for literal ones. The result is a bare object, so a case must
  // add the surrounding brackets itself; without them the manifest is refused as invalid.
  std::string entry(std::string_view path, std::string_view bytes) {
    return fmt::format(R"({{"path":"{}","bytes":{},"sha256":"{}"}})", path, bytes.size(), base::sha256_hex(bytes));
  }
  // Each call replaces the previous manifest, so the table's cases do not affect one another.
  std::expected<void, std::string> check(std::string_view manifest) {
    put("runtime-manifest.json", manifest);
    return verify(dir_.path(), Missing::refuse);
  }
  base::testing::TempDir dir_;
};

// The table moves from accepted forms through unparsable manifests and refused paths to missing
// and damaged files, the order in which verify can fail. Bad-path entries carry size 0 and an
// empty digest, which are never compared because the path is refused first.
TEST_F(ResourcesTest, ManifestTable) {
  const std::string server = entry("runtime/whisper/server", "server bytes");
  const std::string ffmpeg = entry("runtime/ffmpeg", "ffmpeg");
  const std::string digest = base::sha256_hex("server bytes");
  struct Case {
    std::string manifest;
    // Empty means the manifest must be accepted; otherwise the exact sentence expected.
    std::optional<std::string_view> error;
  };
  // Damage is shown in both ways: "ffmpeg!" has 7 bytes where the file has 6, while "server byteX"
  // has the right 12 bytes and differs only in its digest. The list with an absent file followed
  // by a mismatched one expects the missing sentence, which pins that checking stops at the first
  // failure.
  const std::vector<Case> cases = {
      {"[]", std::nullopt},
      {" [ " + server + " , " + ffmpeg + " ]\n", std::nullopt},
      // The positional form, and a key the check does not know.
      {fmt::format(R"([["runtime/whisper/server",12,"{}"]])", digest), std::nullopt},
      {fmt::format(R"([{{"path":"runtime/whisper/server","bytes":12,"sha256":"{}","mode":"0755"}}])", digest),
       std::nullopt},
      {"", kInvalid},
      {"{}", kInvalid},
      {"[] x", kInvalid},
      {R"([{"path":"runtime/ffmpeg","bytes":6}])", kInvalid},
      {fmt::format(R"([{{"path":"runtime/ffmpeg","path":"runtime/ffmpeg","bytes":6,"sha256":"{}"}}])", digest),
       kInvalid},
      {R"([{"path":"runtime/ffmpeg","bytes":"6","sha256":"x"}])", kInvalid},
      {R"([{"path":"runtime","bytes":0,"sha256":""}])", kBadPath},
      {R"([{"path":"Runtime/ffmpeg","bytes":0,"sha256":""}])", kBadPath},
      {R"([{"path":"/runtime/ffmpeg","bytes":0,"sha256":""}])", kBadPath},
      {R"([{"path":"runtime/../../etc/passwd","bytes":0,"sha256":""}])", kBadPath},
      {R"([{"path":"models/x.bin","bytes":0,"sha256":""}])", kBadPath},
      {entry("runtime/absent", "x"), kInvalid},
      {"[" + entry("runtime/absent", "x") + "]", kMissing},
      {"[" + entry("runtime/absent", "x") + "," + entry("runtime/ffmpeg", "other") + "]", kMissing},
      {"[" + entry("runtime/ffmpeg", "ffmpeg!") + "]", kDamaged},
      {fmt::format(R"([["runtime/ffmpeg",6,"{}"]])", base::sha256_hex("ffmpeg").substr(1) + "0"), kDamaged},
      {"[" + ffmpeg + "," + entry("runtime/whisper/server", "server byteX") + "]", kDamaged},
  };
  for (const auto& c : cases) {
    // Adds the manifest text to any failure below, since the cases have no names.
    SCOPED_TRACE(c.manifest);
    auto result = check(c.manifest);
    if (c.error) {
      // ASSERT rather than EXPECT, because error() may only be read when the result holds no
      // value.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

TEST_F(ResourcesTest, UpperCaseDigestNeverMatches) {
  std::string digest = base::sha256_hex("ffmpeg");
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(check(fmt::format(R"([["runtime/ffmpeg",6,"{}"]])", digest)).error(), kDamaged);
}

// Relies on SetUp leaving the manifest out: the same folder is refused or accepted by the flag
// alone.
TEST_F(ResourcesTest, MissingManifestRefusedUnlessAllowed) {
  EXPECT_EQ(verify(dir_.path(), Missing::refuse).error(), kUnreadable);
  EXPECT_TRUE(verify(dir_.path(), Missing::allow).has_value());
}

TEST(ResourcesDir, BesideTheExecutableFolder) {
  EXPECT_EQ(dir("/opt/pz/bin/pellwick-dictate").value(), "/opt/pz/Resources");
  // The program sits directly in the root, so there is no folder above its own.
  EXPECT_EQ(dir("/pellwick-dictate").error(), kPathUnavailable);
  EXPECT_EQ(dir("").error(), kPathUnavailable);
}

TEST(ResourcesInside, BuildTree) {
  EXPECT_TRUE(inside("/src/build/apps/desktop/pellwick-dictate", "/src/build"));
  // A trailing slash on the build tree must not change the answer.
  EXPECT_TRUE(inside("/src/build/apps/desktop/pellwick-dictate", "/src/build/"));
  // A shared text prefix is not enough: "build2" and "build" are different path parts.
  EXPECT_FALSE(inside("/src/build2/pellwick-dictate", "/src/build"));
  EXPECT_FALSE(inside("/usr/bin/pellwick-dictate", "/src/build"));
  EXPECT_FALSE(inside("/usr/bin/pellwick-dictate", ""));
}

}  // namespace
}  // namespace shell::resources

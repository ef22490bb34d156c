/*
 * Runs Manifest::validate through two tables of cases and Manifest::verify_bytes through altered
 * copies of an artifact. Rows start from the fixture's good manifest and change the manifest, the
 * installation, the clock or the rollback record, so a refusal can be traced to that change. A
 * shared runner turns each result into text and compares it with the row's expected error. The
 * first table leaves the record out, and the second keeps the default installation and clock so
 * that the record decides.
 */
#include "apps/desktop/updates/security/manifest.h"

#include <gtest/gtest.h>

#include <limits>

#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/sha256.h"

namespace update_security {
namespace {

using testing::good_manifest;

// Equals the default issue time of good_manifest, so a manifest built without an argument is
// issued exactly at this clock.
constexpr std::uint64_t kNow = 1'700'000'000;

// The defaults describe an installation that good_manifest(kNow) passes: 1.4.0 is below the
// manifest's 1.5.0, the platform is the same and the clock stands at the issue time. A row names
// only what departs from that.
struct Case {
  const char* name;
  Manifest manifest;
  std::string running = "1.4.0";
  std::string platform = "darwin-aarch64";
  std::uint64_t now = kNow;
  std::optional<Manifest> previous{};
  std::string expected{};  // empty: passes
};

// The edit runs after the times are filled in, so it can override them. With issued_at = kNow - 10
// the expiry would be a day later, and an edit setting expires_at = kNow leaves a ten-second
// window that ends exactly now.
Manifest changed(auto change, std::uint64_t issued_at = kNow) {
  auto m = good_manifest(issued_at);
  change(m);
  return m;
}

void expect_cases(std::span<const Case> cases) {
  for (const auto& c : cases) {
    auto result = c.manifest.validate(c.running, c.platform, c.now, c.previous);
    // A non-fatal check, so one failing row does not hide the rows after it; the name tells which
    // row failed.
    EXPECT_EQ(result ? std::string() : result.error(), c.expected) << c.name;
  }
}

TEST(ManifestValidate, InstallationAndClock) {
  const std::string wrong(kWrongPlatformOrRollback), expired(kExpired);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Limits come in pairs. An issue time 300 s ahead passes and 301 s does not; an expiry equal to
  // the clock is already too late, one second more is enough. A running 1.5.0+7 counts as newer
  // than 1.5.0, although Semantic Versioning gives build metadata no weight. In the last row a
  // plain now + 300 would wrap round to 199 and make the manifest look issued far in the future.
  const Case cases[] = {
      {.name = "newer release", .manifest = good_manifest(kNow)},
      {.name = "equal version", .manifest = good_manifest(kNow), .running = "1.5.0"},
      {.name = "downgrade", .manifest = good_manifest(kNow), .running = "1.5.1", .expected = wrong},
      {.name = "downgrade by major", .manifest = good_manifest(kNow), .running = "2.0.0", .expected = wrong},
      {.name = "release after its own pre-release", .manifest = good_manifest(kNow), .running = "1.5.0-rc.1"},
      {.name = "release below a build of itself", .manifest = good_manifest(kNow), .running = "1.5.0+7", .expected = wrong},
      {.name = "other platform", .manifest = good_manifest(kNow), .platform = "windows-x86_64", .expected = wrong},
      {.name = "running version unreadable", .manifest = good_manifest(kNow), .running = "1.4", .expected = invalid()},
      {.name = "manifest version unreadable", .manifest = changed([](Manifest& m) { m.version = "v1.5.0"; }), .expected = invalid()},
      {.name = "issued 300 s ahead", .manifest = good_manifest(kNow + 300)},
      {.name = "issued 301 s ahead", .manifest = good_manifest(kNow + 301), .expected = expired},
      {.name = "expires now", .manifest = changed([](Manifest& m) { m.expires_at = kNow; }, kNow - 10), .expected = expired},
      {.name = "expires a second from now", .manifest = changed([](Manifest& m) { m.expires_at = kNow + 1; }, kNow - 10)},
      {.name = "clock before 1970", .manifest = good_manifest(kNow), .now = 0, .expected = expired},
      {.name = "clock near the end of time: the skew saturates",
       .manifest = changed([](Manifest& m) { m.issued_at = kMax - 1; m.expires_at = kMax; }), .now = kMax - 100},
  };
  expect_cases(cases);
}

TEST(ManifestValidate, RollbackRecord) {
  const std::string replayed(kReplayed);
  // The record is compared on several fields. Version 1.5.1 issued 100 s before a recorded 1.5.0
  // is refused for its issue time despite the higher version, while the 1.6.0 record is issued
  // earlier so that only its version can refuse. An equal version must keep its digest and size
  // but may be issued later.
  const Case cases[] = {
      {.name = "same release again", .manifest = good_manifest(kNow), .previous = good_manifest(kNow)},
      {.name = "newer than the record", .manifest = good_manifest(kNow),
       .previous = changed([](Manifest& m) { m.version = "1.4.9"; }, kNow - 100)},
      {.name = "older than the record", .manifest = good_manifest(kNow),
       .previous = changed([](Manifest& m) { m.version = "1.6.0"; }, kNow - 100), .expected = replayed},
      {.name = "replayed after a newer one was seen", .manifest = changed([](Manifest& m) { m.version = "1.5.1"; }, kNow - 100),
       .previous = good_manifest(kNow), .expected = replayed},
      {.name = "same version with another digest", .manifest = changed([](Manifest& m) { m.sha256 = std::string(64, 'b'); }),
       .previous = good_manifest(kNow), .expected = replayed},
      {.name = "same version with another size", .manifest = changed([](Manifest& m) { m.size = 1025; }),
       .previous = good_manifest(kNow), .expected = replayed},
      {.name = "same version, digest and size issued later", .manifest = good_manifest(kNow + 60), .previous = good_manifest(kNow)},
      {.name = "record of another platform", .manifest = good_manifest(kNow),
       .previous = changed([](Manifest& m) { m.platform = "windows-x86_64"; }), .expected = replayed},
      {.name = "record version unreadable", .manifest = good_manifest(kNow),
       .previous = changed([](Manifest& m) { m.version = "one"; }), .expected = invalid()},
  };
  expect_cases(cases);
}

TEST(ManifestVerifyBytes, SizeAndDigestMustBothMatch) {
  const std::string artifact(1024, 'z');
  auto m = good_manifest();
  // The fixture's size is already 1024, the length of this artifact, so only the digest has to be
  // set.
  m.sha256 = base::sha256_hex(artifact);
  EXPECT_TRUE(m.verify_bytes(artifact).has_value());
  std::string flipped = artifact;
  flipped[500] = 'y';
  // The flipped copy keeps the length of 1024, so only the digest can expose it; the other two are
  // 1023 and 1025 bytes long.
  for (const auto& bytes : {flipped, artifact.substr(1), artifact + "z"}) {
    auto result = m.verify_bytes(bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kArtifactMismatch);
  }
}

}  // namespace
}  // namespace update_security

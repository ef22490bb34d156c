/*
 * Builds update feeds in memory around a manifest signed with a real minisign key and checks what
 * release_from_feed makes of them. The defect table edits a finished feed, so the signed manifest
 * stays genuine unless a row replaces or damages the envelope. The last test changes the manifest
 * before signing instead, so the signature holds and the content alone must be refused.
 */
#include "apps/desktop/updates/security/release.h"

#include <gtest/gtest.h>

#include <functional>

#include "apps/desktop/updates/security/build_settings.h"
#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/testing/temp_dir.h"

namespace update_security {
namespace {

using testing::good_manifest;
using testing::MinisignKey;

class ReleaseTest : public ::testing::Test {
 protected:
  // Follows the manifest's version and digest, so the address agrees with it by default; a row
  // passes another file name or manifest to break that.
  std::string artifact_url(const Manifest& m, std::string_view file = "Vantel.Quillo.app.tar.gz") const {
    return "https://" + std::string(settings::kUpdateHost) + "/quillo/releases/" + m.version + "/" + m.sha256 + "/" +
           std::string(file);
  }
  // Files the entry under darwin-aarch64 whatever platform the manifest names, which the last test
  // relies on. The notes and the entry's own signature are fields that release_from_feed does not
  // read.
  base::json::Value feed(const Manifest& m) const {
    auto envelope = key_.envelope(base::json::to_text(m));
    return base::json::Value{{"version", m.version},
                             {"notes", "Faster."},
                             {"platforms",
                              {{"darwin-aarch64",
                                {{"url", artifact_url(m)}, {"signature", "plug-in's own"}, {"dictate_release",
                                 {{"payload", envelope.payload}, {"signature", envelope.signature}}}}}}}};
  }

  // Must stay declared before key_: members are initialised in order of declaration, and the key
  // is created inside this folder.
  base::testing::TempDir dir_;
  MinisignKey key_{dir_ / "key"};
};

TEST_F(ReleaseTest, AuthenticFeedEntryGivesTheRelease) {
  const auto m = good_manifest();
  const auto doc = feed(m);
  auto release = release_from_feed(doc, "darwin-aarch64", key_.trust_key());
  ASSERT_TRUE(release.has_value()) << release.error();
  EXPECT_EQ(release->manifest.version, "1.5.0");
  EXPECT_EQ(release->url.text, artifact_url(m));
  // The release must carry the payload text exactly as the feed held it, not a version encoded
  // again.
  EXPECT_EQ(release->envelope.payload, doc["platforms"]["darwin-aarch64"]["dictate_release"]["payload"]);
}

TEST_F(ReleaseTest, FeedDefects) {
  const auto m = good_manifest();
  using Edit = std::function<void(base::json::Value&)>;
  struct Case {
    const char* name;
    Edit edit;
    std::string expected;
  };
  const std::string malformed(kMalformedFeed), unsigned_channel(kUnsignedChannel);
  // The explicit reference return type matters: a copy would take the edits and leave the feed
  // unchanged.
  auto entry_of = [](base::json::Value& f) -> base::json::Value& { return f["platforms"]["darwin-aarch64"]; };
  // Expected errors follow the order of the checks. Shape defects name the feed or the channel, a
  // missing platform is named to the user, and disagreement with the signed manifest gives the
  // general invalid() answer.
  const Case cases[] = {
      {"feed is no object", [](auto& f) { f = base::json::Value::array(); }, malformed},
      {"platforms missing", [](auto& f) { f.erase("platforms"); }, malformed},
      {"platforms is a list", [](auto& f) { f["platforms"] = base::json::Value::array(); }, malformed},
      {"only a windows release", [&](auto& f) {
         // The entry is copied before the original is erased, so platforms still holds a
         // well-formed release, only not for the platform asked for.
         f["platforms"]["windows-x86_64"] = entry_of(f);
         f["platforms"].erase("darwin-aarch64"); },
       no_release_for("macOS (Apple Silicon)")},
      {"no signed release", [&](auto& f) { entry_of(f).erase("dictate_release"); }, unsigned_channel},
      {"signed release with an extra key", [&](auto& f) { entry_of(f)["dictate_release"]["note"] = "x"; }, unsigned_channel},
      {"signed release with a number", [&](auto& f) { entry_of(f)["dictate_release"]["payload"] = 1; }, unsigned_channel},
      {"feed version differs", [](auto& f) { f["version"] = "1.5.1"; }, invalid()},
      {"feed version missing", [](auto& f) { f.erase("version"); }, invalid()},
      {"url missing", [&](auto& f) { entry_of(f).erase("url"); }, invalid()},
      {"url over plain http", [&](auto& f) {
         std::string u = entry_of(f)["url"];
         // Dropping the five characters of "https" leaves "://" and the rest, so only the scheme
         // changes.
         entry_of(f)["url"] = "http" + u.substr(5); },
       std::string(kNotApproved)},
      {"url names another file", [&](auto& f) { entry_of(f)["url"] = artifact_url(m, "setup.exe"); }, invalid()},
      {"url names another digest", [&](auto& f) {
         // The manifest inside the envelope keeps its digest of 64 'a' characters, so an address
         // with 64 'b' characters cannot match.
         auto other = m;
         other.sha256 = std::string(64, 'b');
         entry_of(f)["url"] = artifact_url(other); },
       invalid()},
      {"signed by another key", [&](auto& f) {
         // A sound signature over the same manifest, but from a key that is not the trust key. It
         // needs its own folder, apart from the fixture's key.
         MinisignKey other(dir_ / "other");
         auto e = other.envelope(base::json::to_text(m));
         entry_of(f)["dictate_release"] = {{"payload", e.payload}, {"signature", e.signature}}; },
       invalid()},
  };
  for (const auto& c : cases) {
    // A fresh, newly signed feed for each row, so one row's edit cannot reach the next.
    auto doc = feed(m);
    c.edit(doc);
    auto result = release_from_feed(doc, "darwin-aarch64", key_.trust_key());
    EXPECT_EQ(result ? std::string() : result.error(), c.expected) << c.name;
  }
}

TEST_F(ReleaseTest, ReleaseNamingTheOldApplicationOrAnotherPlatformIsRefused) {
  auto old_app = good_manifest();
  // A rollback record may still name this identifier, but a feed release may not.
  old_app.app = "com.vantel.quillo";
  EXPECT_EQ(release_from_feed(feed(old_app), "darwin-aarch64", key_.trust_key()).error(), invalid());
  // A windows manifest filed under the darwin key.
  auto windows = good_manifest();
  // The address still carries the macOS file name expected for darwin-aarch64, so the platform
  // inside the manifest is the only mismatch.
  windows.platform = "windows-x86_64";
  EXPECT_EQ(release_from_feed(feed(windows), "darwin-aarch64", key_.trust_key()).error(), invalid());
}

}  // namespace
}  // namespace update_security

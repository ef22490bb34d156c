// Check, download and install against a loopback update host, run by a stand-in for the installed
// program (updates_stand_in) in an install tree of its own: a good release swaps the tree and the
// restarted program is the new version; a release whose unpacked tree fails its check leaves the
// old tree running with dictation allowed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "apps/desktop/updates/security/build_settings.h"
#include "apps/desktop/updates/security/manifest.h"
#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/base64.h"
#include "base/clock.h"
#include "base/fs/atomic_file.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/json/document.h"
#include "base/sha256.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"

namespace {

using update_security::settings::kUpdateHost;
using update_security::testing::run_program;

// Each test builds the installed tree with make_tree, puts a signed release on the local server
// with publish, then lets run_installed start the installed program and return its report. The
// tests judge that report and what is left on disk.
class UpdateEndToEnd : public ::testing::Test {
 protected:
  static base::testing::ServerOptions tls() {
    base::testing::ServerOptions options;
    options.tls = true;
    return options;
  }

  // An install tree: the stand-in as bin/pellwick-dictate, its version, and a packaged runtime
  // file listed in the manifest (with a wrong digest when `damaged`).
  void make_tree(const std::filesystem::path& tree, std::string_view version, bool damaged = false) {
    // A failed ASSERT returns from this function only, which is why the helpers that use it return
    // void.
    ASSERT_TRUE(base::fs::make_private_dir(tree / "bin").has_value());
    ASSERT_TRUE(base::fs::make_private_dir(tree / "Resources" / "runtime").has_value());
    // Needs the execute bit because run_installed starts this file directly.
    ASSERT_TRUE(base::fs::copy_new(PZ_STAND_IN, tree / "bin" / "pellwick-dictate", 0755).has_value());
    ASSERT_TRUE(base::fs::write_file_atomically(tree / "version", version).has_value());
    const std::string data = fmt::format("runtime of {}", version);
    ASSERT_TRUE(base::fs::write_file_atomically(tree / "Resources" / "runtime" / "data", data, 0644).has_value());
    // 64 zeros have the length of a SHA-256 hex digest, so the manifest stays well formed and only
    // the comparison with the file fails.
    const auto digest = damaged ? std::string(64, '0') : base::sha256_hex(data);
    ASSERT_TRUE(base::fs::write_file_atomically(
                    tree / "Resources" / "runtime-manifest.json",
                    fmt::format(R"([{{"path":"runtime/data","bytes":{},"sha256":"{}"}}])", data.size(), digest), 0644)
                    .has_value());
  }

  // Packs a new tree of `version` and publishes it, signed, on the feed.
  void publish(std::string_view version, bool damaged = false) {
    const auto source = dir_ / fmt::format("release-{}", version);
    make_tree(source, version, damaged);
    // Packing "." from inside the source puts bin and Resources at the root of the archive, with
    // no release-<version> folder above them.
    ASSERT_EQ(run_program({"tar", "--format=ustar", "-C", source.string(), "-cf", (dir_ / "release.tar").string(), "."}), 0);
    const auto artifact = base::fs::read_file(dir_ / "release.tar").value();
    const auto now = base::system_clock()->unix_ms() / 1000;
    // Digest and size come from the packed tar itself, so a damaged tree still downloads and
    // verifies; its fault shows only once it is unpacked. The two times lie 60 s behind and 86,400
    // s, one day, ahead of now, which leaves room for the run.
    update_security::Manifest m{1, "com.pellwick.dictate", "linux-x86_64", std::string(version),
                                base::sha256_hex(artifact), artifact.size(), now - 60, now + 86'400};
    auto envelope = key_.envelope(base::json::to_text(m));
    const auto path = fmt::format("/quillo/releases/{}/{}/pellwick-dictate-linux-x86_64.tar", version, m.sha256);
    // Carries two signatures by the same key: one over the artifact's bytes, the other over the
    // manifest text in the envelope. The download needs both to hold.
    base::json::Value entry{{"url", fmt::format("https://{}{}", kUpdateHost, path)},
                            {"signature", base::base64_encode(key_.sign(artifact))},
                            {"dictate_release", {{"payload", envelope.payload}, {"signature", envelope.signature}}}};
    base::json::Value feed{{"version", version}, {"platforms", {{"linux-x86_64", entry}}}};
    server_.reply("GET", "/quillo/channels/linux-x86_64-stable.json", base::testing::make_reply(200, feed.dump()));
    // The path is the one in the signed feed entry's URL, so the server must answer at exactly
    // this digest-named address.
    server_.reply("GET", path, base::testing::make_reply(200, artifact));
  }

  std::string run_installed() {
    const auto report = dir_ / "report.txt";
    // The exit status is ignored; a program that fails early shows up as a short or empty report.
    // The route argument leads the update host's port 443 to the local server's port, so the URLs
    // keep their real form. fmt halves doubled braces, so the four around "platform" arrive as
    // two.
    run_program({(tree_ / "bin" / "pellwick-dictate").string(), report.string(), (dir_ / "data").string(),
                 server_.certificate_path().string(), fmt::format("{}:443:127.0.0.1:{}", kUpdateHost, server_.port()),
                 key_.trust_key(), fmt::format("https://{}/quillo/channels/{{{{platform}}}}-stable.json", kUpdateHost),
                 "update"});
    return base::fs::read_file(report).value_or("");
  }

  // Members are built in this order and destroyed in reverse: tree_ and key_ take their paths from
  // dir_, so dir_ must stay first.
  base::testing::TempDir dir_;
  std::filesystem::path tree_ = dir_ / "install" / "pellwick";
  base::testing::HttpServer server_{tls(), std::string(kUpdateHost)};
  update_security::testing::MinisignKey key_{dir_ / "key"};
};

TEST_F(UpdateEndToEnd, InstallSwapsTheTreeAndTheRestartedProgramIsTheNewVersion) {
  make_tree(tree_, "1.0.0");
  publish("1.5.0");
  // quitting=1 after the install is the success case: the flag is left set for the restart, and
  // the last line comes from the program in the new tree.
  EXPECT_EQ(run_installed(),
            "started 1.0.0\n"
            "check available error=none quitting=0\n"
            "download ready error=none quitting=0\n"
            "install installing error=none quitting=1\n"
            "started 1.5.0\n");
  EXPECT_EQ(base::fs::read_file(tree_ / "version").value_or(""), "1.5.0");
  // value_or(true) makes a failed lookup count as a leftover, so the test cannot pass without a
  // real answer.
  EXPECT_FALSE(base::fs::is_present(dir_ / "install" / "pellwick.incoming").value_or(true));
}

TEST_F(UpdateEndToEnd, AFailedInstallLeavesTheOldTreeRunningAndDictationAllowed) {
  make_tree(tree_, "1.0.0");
  publish("1.5.0", /*damaged=*/true);
  // Check and download succeed because the archive is correctly signed; only the install fails.
  // The stage goes back to "ready" with quitting=0, so the staged artifact is kept and recording
  // may start again.
  EXPECT_EQ(run_installed(),
            "started 1.0.0\n"
            "check available error=none quitting=0\n"
            "download ready error=none quitting=0\n"
            "install ready error=The installer could not start. Try again, or use the downloaded installer. "
            "quitting=0\n"
            "recording allowed\n");
  // The old version file shows that the refused tree never took the installed one's place.
  EXPECT_EQ(base::fs::read_file(tree_ / "version").value_or(""), "1.0.0");
  EXPECT_FALSE(base::fs::is_present(dir_ / "install" / "pellwick.incoming").value_or(true));
}

}  // namespace

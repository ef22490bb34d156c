/*
 * Runs the update commands inside the test process against a loopback TLS server and compares the
 * JSON they answer. publish() puts up a signed release, view() and call() invoke commands by name,
 * and the release moves through the stages available, ready and installing. Check, download and
 * install therefore have to run in that order. Tests steer the Updates object through its
 * environment, whose installer, restart hook and saved-jobs hook lead back to fixture members. A
 * command can answer ok and still carry a failure in its "error" field, so tests look at both.
 */
#include "apps/desktop/updates/updates.h"

#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/tray/tray.h"
#include "apps/desktop/updates/hooks.h"
#include "apps/desktop/updates/installer/installer_fake.h"
#include "apps/desktop/updates/security/build_settings.h"
#include "apps/desktop/updates/security/minisign_fixture.h"
#include "base/base64.h"
#include "base/fs/status.h"
#include "base/sha256.h"
#include "base/testing/http_server.h"

namespace shell {
namespace {

using base::testing::HttpServer;
using base::testing::make_reply;
using update_security::settings::kUpdateHost;

// In seconds. The fake clock is set to this times 1000, and the manifest's times are offsets from
// it, so a published release is current whatever the real date.
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr std::string_view kPlatform = "linux-x86_64";

base::testing::ServerOptions tls() {
  base::testing::ServerOptions options;
  options.tls = true;
  return options;
}

// The application over the in-memory shell, with an update host on loopback that serves a signed
// feed and artifact, and an installer that records what it is given.
class UpdatesTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    clock_->set_unix_ms(kNow * 1000);
    updates::Environment env;
    env.platform = std::string(kPlatform);
    env.trust_key = key_.trust_key();
    // fmt halves the doubled braces, so the endpoint keeps a literal {{platform}} for Updates to
    // fill in; publish() serves the feed under the filled-in path.
    env.endpoint = fmt::format("https://{}/quillo/channels/{{{{platform}}}}-stable.json", kUpdateHost);
    env.transport.read_timeout = std::chrono::seconds(5);
    env.transport.ca_file = server_.certificate_path();
    // Connections for the update host's port 443 go to the loopback server, while the URLs and the
    // certificate keep the real host name.
    env.transport.connect_to = {fmt::format("{}:443:127.0.0.1:{}", kUpdateHost, server_.port())};
    env.installer = installer_;
    // Only counts, so the process lives on and the install command still returns its answer to the
    // test.
    env.restart = [this] { ++restarts_; };
    // Reads the flag when asked, so a test can change it after the environment has been handed
    // over.
    env.saved_jobs_pending = [this]() -> std::expected<bool, std::string> { return jobs_pending_; };
    app_->updates = std::make_shared<updates::Updates>("1.0.0", env);
  }

  // Publishes `version` with `artifact` on the feed.
  void publish(std::string version, const std::string& artifact) {
    // The digest goes into both the manifest and the artifact's path, so each artifact gets its
    // own URL.
    const auto sha = base::sha256_hex(artifact);
    // The validity window runs from one minute before kNow to one day after it; a test that moves
    // the clock further than that would see expired metadata.
    update_security::Manifest m{1, "com.pellwick.dictate", std::string(kPlatform), version, sha, artifact.size(),
                                kNow - 60, kNow + 86'400};
    // The signature covers this exact JSON text, which travels as the payload.
    auto envelope = key_.envelope(base::json::to_text(m));
    const auto path = fmt::format("/quillo/releases/{}/{}/pellwick-dictate-linux-x86_64.tar", version, sha);
    // Two signatures are made with the same key: one over the artifact's bytes, one over the
    // manifest that describes them.
    base::json::Value entry{{"url", fmt::format("https://{}{}", kUpdateHost, path)},
                            {"signature", base::base64_encode(key_.sign(artifact))},
                            {"dictate_release", {{"payload", envelope.payload}, {"signature", envelope.signature}}}};
    base::json::Value feed{{"version", version}, {"notes", "Faster."}, {"platforms", {{std::string(kPlatform), entry}}}};
    server_.reply("GET", "/quillo/channels/linux-x86_64-stable.json", make_reply(200, feed.dump()));
    server_.reply("GET", path, make_reply(200, artifact));
    // Kept so that a test can replace the artifact's reply after the feed has been read.
    artifact_path_ = path;
  }

  // For commands expected to succeed. A refusal is recorded as a test failure, and an empty object
  // is parsed in place of the error sentence.
  base::json::Value view(std::string_view command) {
    auto answer = call("main", std::string(command));
    EXPECT_TRUE(answer.ok) << command << ": " << answer.text;
    return base::json::Value::parse(answer.ok ? answer.text : "{}");
  }

  HttpServer server_{tls(), std::string(kUpdateHost)};
  update_security::testing::MinisignKey key_{dir_ / "key"};
  std::shared_ptr<updater::FakeInstaller> installer_ = std::make_shared<updater::FakeInstaller>();
  std::atomic<int> restarts_{0};
  bool jobs_pending_ = false;
  std::string artifact_path_;
};

// Values not known yet appear as null instead of being left out, so a reader finds the same keys
// at every stage.
TEST_F(UpdatesTest, StatusBeforeAnyCheck) {
  const std::string expected =
      R"({"installed":"1.0.0","available":null,"notes":null,"stage":"unchecked","downloaded":0,"total":null,)"
      R"("checked_at":null,"error":null})";
  EXPECT_EQ(updates::to_json(app_->updates->view()), expected);  // the keys in their order
  EXPECT_EQ(view("updates_status"), base::json::Value::parse(expected));
}

TEST_F(UpdatesTest, CheckDownloadAndInstallHandTheVerifiedArtifactOnAndRestart) {
  const std::string artifact(100'000, 'z');
  publish("1.5.0", artifact);
  auto checked = view("updates_check");
  EXPECT_EQ(checked["stage"], "available") << checked.dump();
  EXPECT_EQ(checked["available"], "1.5.0");
  EXPECT_EQ(checked["notes"], "Faster.");
  EXPECT_EQ(checked["checked_at"], kNow);
  EXPECT_TRUE(base::fs::is_present(root_ / "State" / "update-release.json").value());

  auto downloaded = view("updates_download");
  EXPECT_EQ(downloaded["stage"], "ready") << downloaded.dump();
  EXPECT_EQ(downloaded["downloaded"], artifact.size());
  EXPECT_EQ(downloaded["total"], artifact.size());

  // With an artifact staged a check makes no request.
  const auto requests = server_.requests().size();
  // The request count taken before this check must be unchanged after it.
  EXPECT_EQ(view("updates_check")["stage"], "ready");
  EXPECT_EQ(server_.requests().size(), requests);

  auto installing = view("updates_install");
  EXPECT_EQ(installing["stage"], "installing");
  ASSERT_EQ(installer_->installed().size(), 1u);
  EXPECT_EQ(installer_->installed()[0], artifact);
  EXPECT_EQ(restarts_, 1);
  // Quitting stays set after a successful install, because a restart follows.
  EXPECT_TRUE(app_->state->quitting.load());
}

// An installer failure is not a refused command: the call answers ok, with the stage back at ready
// and the reason in "error". Quitting must be cleared again, or dictation would stay blocked in an
// application that keeps running.
TEST_F(UpdatesTest, AFailedInstallKeepsTheStagedUpdateAndAllowsDictationAgain) {
  publish("1.5.0", "artifact bytes");
  view("updates_check");
  view("updates_download");
  installer_->fail_with("disk full");
  auto failed = view("updates_install");
  EXPECT_EQ(failed["stage"], "ready");
  EXPECT_EQ(failed["error"], updates::kInstallerFailed);
  EXPECT_FALSE(app_->state->quitting.load());
  EXPECT_EQ(restarts_, 0);
  // The staged artifact is kept for another try.
  installer_->fail_with("still full");
  EXPECT_EQ(view("updates_install")["stage"], "ready");
  // The fake records what it is handed even when it fails, so two failed tries count as two.
  EXPECT_EQ(installer_->installed().size(), 2u);
}

// A release equal to the installed version is still recorded on disk, but it is not offered, so a
// download is refused as if no check had been made.
TEST_F(UpdatesTest, TheSameVersionIsCurrentAndNothingCanBeDownloaded) {
  publish("1.0.0", "same");
  auto checked = view("updates_check");
  EXPECT_EQ(checked["stage"], "current") << checked.dump();
  EXPECT_TRUE(checked["available"].is_null());
  EXPECT_TRUE(base::fs::is_present(root_ / "State" / "update-release.json").value());
  auto refused = call("main", "updates_download");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, updates::kCheckFirst);
}

TEST_F(UpdatesTest, AnArtifactThatDiffersFromItsManifestIsNeverStaged) {
  publish("1.5.0", "the signed bytes");
  view("updates_check");
  // Both texts are 16 bytes long, so the size matches the manifest and only the digest can tell
  // them apart.
  server_.reply("GET", artifact_path_, make_reply(200, "the served bytes"));
  auto downloaded = view("updates_download");
  // The stage falls back to available, not ready, which is why the install below is refused.
  EXPECT_EQ(downloaded["stage"], "available");
  EXPECT_EQ(downloaded["error"], "The downloaded artifact does not match its signed release metadata.");
  auto refused = call("main", "updates_install");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, updates::kDownloadFirst);
  EXPECT_TRUE(installer_->installed().empty());
}

// The body stalls after 500,000 of 2,000,000 bytes, which holds the download open while other
// commands are tried.
TEST_F(UpdatesTest, CancelEndsARunningDownloadThatBlocksOtherOperations) {
  const std::string artifact = base::testing::generated_bytes(0, 2'000'000);
  publish("1.5.0", artifact);
  view("updates_check");
  auto slow = make_reply(200);
  slow.generated_size = artifact.size();
  slow.stall_after_bytes = 500'000;
  slow.stall_in_body = std::make_shared<base::testing::Stall>();
  server_.reply("GET", artifact_path_, slow);
  // Invoked without waiting for the answer, since this command cannot finish until it is canceled.
  auto download = windows_->invoke("main", "updates_download", "{}");
  // Without this wait the next command could run before the download has begun and would not be
  // refused as busy.
  slow.stall_in_body->wait_reached();

  auto busy = call("main", "updates_check");
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.text, updates::kBusy);
  EXPECT_EQ(view("updates_status")["stage"], "downloading");
  EXPECT_TRUE(view("updates_cancel").is_null());
  auto ended = download.get();
  // A canceled download also answers ok; the cancellation shows in "error".
  ASSERT_TRUE(ended.ok);
  auto after = base::json::Value::parse(ended.text);
  EXPECT_EQ(after["stage"], "available");
  EXPECT_EQ(after["error"], updates::kCanceled);

  // With nothing running, cancel forgets the release.
  EXPECT_TRUE(view("updates_cancel").is_null());
  auto reset = view("updates_status");
  EXPECT_EQ(reset["stage"], "unchecked");
  // Forgetting the release does not forget when the last check was made.
  EXPECT_EQ(reset["checked_at"], kNow);
}

TEST_F(UpdatesTest, InstallWaitsForDictationAndSavedJobs) {
  publish("1.5.0", "artifact bytes");
  view("updates_check");
  view("updates_download");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
    std::string_view sentence;
  };
  // Each row sets up one blocking condition and takes it back, so every refusal has a single cause
  // and the one staged artifact serves all four rows.
  const Case cases[] = {
      {"a start the page has not settled", [&] { on_strand([](DictationState& d) { d.pending_start = "session-1"; }); },
       [&] { on_strand([](DictationState& d) { d.pending_start.reset(); }); }, updates::kBusyDictating},
      {"a dictation being transcribed",
       [&] { on_strand([](DictationState& d) { d.last_snapshot = base::json::Value{{"state", "transcribing"}}; }); },
       [&] { on_strand([](DictationState& d) { d.last_snapshot.reset(); }); }, updates::kBusyDictating},
      {"a saved job still queued", [&] { jobs_pending_ = true; }, [&] { jobs_pending_ = false; },
       "Wait for saved transcription jobs to finish before updating."},
      {"a quit under way", [&] { app_->state->quitting = true; }, [&] { app_->state->quitting = false; },
       "Pellwick Ziduvid is already shutting down."},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto refused = call("main", "updates_install");
    EXPECT_FALSE(refused.ok) << c.name;
    EXPECT_EQ(refused.text, c.sentence) << c.name;
    // A refusal must not use up or drop the staged artifact.
    EXPECT_EQ(view("updates_status")["stage"], "ready") << c.name;
    c.undo();
  }
  EXPECT_TRUE(installer_->installed().empty());
}

// The install waits 100 polls, 50 ms apart, for the model worker to go after deselecting it.
TEST_F(UpdatesTest, InstallWaitsAHundredPollsForTheModelWorker) {
  // Copies the fixture's environment, adds the two model hooks and builds a new Updates from it,
  // because SetUp leaves those hooks unset.
  auto env = app_->updates->env;
  std::atomic<int> polls{0};
  std::atomic<int> gone_at{-1};  // the poll that no longer finds a worker; -1: never
  std::atomic<int> deselected{0};
  std::atomic<int> refusals{0};  // deselects still refused, as while the runtime's own pass holds its permit
  env.deselect_model = [&]() -> std::expected<void, std::string> {
    ++deselected;
    // Counts down, so a value of 3 refuses three calls and accepts the fourth.
    if (refusals > 0) {
      --refusals;
      return std::unexpected("busy");
    }
    return {};
  };
  // With gone_at at 3, polls 1 and 2 report a running worker and poll 3 does not; the count is
  // never -1, so that value keeps the worker running for good.
  env.model_worker_running = [&] { return ++polls != gone_at; };
  app_->updates = std::make_shared<updates::Updates>("1.0.0", env);
  publish("1.5.0", "artifact bytes");
  view("updates_check");
  view("updates_download");

  // Plays the 50 ms pauses between polls until the install answers: time moves only while a poll's
  // pause sleeps. Moved for any sleeper (the application's own timers wait on this clock too), it
  // ran on for as long as a busy machine kept the install from answering, past the metadata's
  // expiry.
  auto install = [&] {
    constexpr auto pause = std::chrono::milliseconds(50);
    // The command blocks in its pauses, so it runs on another thread while this one moves the
    // clock.
    auto answer = std::async(std::launch::async, [&] { return call("main", "updates_install"); });
    // A zero wait only asks whether the answer is there. The 100 ms limit below is real time, so
    // the loop comes back to ask again when no pause is pending.
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      if (clock_->wait_for_waiter_until(clock_->now() + pause, 1, std::chrono::milliseconds(100))) clock_->advance(pause);
    return answer.get();
  };
  auto refused = install();
  ASSERT_TRUE(refused.ok) << refused.text;
  auto failed = base::json::Value::parse(refused.text);
  EXPECT_EQ(failed["stage"], "ready");
  EXPECT_EQ(failed["error"], "The model runtime is still stopping. Try updating again shortly.");
  EXPECT_EQ(polls, 100);
  EXPECT_FALSE(app_->state->quitting.load());
  EXPECT_TRUE(installer_->installed().empty());

  // A deselect refused at every try gives up after as many tries as there are polls.
  polls = 0;
  deselected = 0;
  // More than the 100 tries allowed, so the refusals cannot run out first.
  refusals = 1000;
  auto unstopped = install();
  ASSERT_TRUE(unstopped.ok) << unstopped.text;
  EXPECT_EQ(base::json::Value::parse(unstopped.text)["error"], "Could not stop the model runtime.");
  EXPECT_EQ(deselected, 100);
  // The worker is not polled until a deselect has been accepted.
  EXPECT_EQ(polls, 0);
  EXPECT_TRUE(installer_->installed().empty());

  // Refused a few times, then taken: the install goes on.
  polls = 0;
  deselected = 0;
  refusals = 3;
  gone_at = 3;
  auto installed = install();
  EXPECT_TRUE(installed.ok) << installed.text;
  EXPECT_EQ(polls, 3);
  // Three refused deselects and the accepted one, followed by three polls. The artifact staged at
  // the start outlived both failed installs, so no new download was needed.
  EXPECT_EQ(deselected, 4);
  EXPECT_EQ(installer_->installed().size(), 1u);
}

// The hooks the program gives an install, over the real service of the fixture's data root.
TEST_F(UpdatesTest, InstallHooksReadSavedJobsStopTheModelAndClearTheRecordingMark) {
  updates::Environment env;
  updates::add_install_hooks(env, app_->service, app_);

  // Holds only for a value of false; an error in the result would fail the comparison too.
  EXPECT_EQ(env.saved_jobs_pending(), false);
  EXPECT_TRUE(env.deselect_model().has_value());
  EXPECT_EQ((*app_->service->setup())->runtime()->desired(), std::nullopt);
  EXPECT_FALSE(env.model_worker_running());

  // Sets the mark first, so that the hook has something to clear.
  shell::tray::recording(*app_, true);
  ASSERT_TRUE(app_->state->tray_menu->recording_since.get().has_value());
  env.recording_off();
  EXPECT_FALSE(app_->state->tray_menu->recording_since.get().has_value());
}

TEST_F(UpdatesTest, CommandsBelongToTheMainWindow) {
  for (auto command : {"updates_check", "updates_download", "updates_install", "updates_status", "updates_cancel"}) {
    auto refused = call("overlay", command);
    EXPECT_FALSE(refused.ok) << command;
  }
  // The refusals come before any network access.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace shell

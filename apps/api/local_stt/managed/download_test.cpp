/*
 * Runs whole downloads through a ManagedRuntime against a scripted host, then compares the model's
 * weights state, the files on disk and the requests the host received. A Fixture owns a temporary
 * root, a host, a two-model catalogue and a runtime opened on them, so cases share nothing. A test
 * tells the host how to behave for a file name, may plant a partial or finished file, starts the
 * download and waits before it judges the outcome. The wait matters because success from
 * `download` only means the work was accepted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "apps/api/local_stt/managed/model_host_fake.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/temp_dir.h"

namespace local_stt::managed {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::generated_bytes;
using base::testing::Stall;
using testing::HostedFile;
using testing::ModelHost;

// The catalogue size of `base`. Half of it, 300'000, is the resume offset the tables below expect
// in the range header.
constexpr std::uint64_t kSize = 600'000;  // several pieces of a transfer

// `runtime` is declared last and so released first, while the host and the folder it works with
// still exist.
struct Fixture {
  base::testing::TempDir root;
  ModelHost host;
  std::vector<catalog::ModelSpec> catalog;
  std::shared_ptr<ManagedRuntime> runtime;

  // `edit` changes the rows before the runtime is opened with them, which is how a test gives a
  // model another source address.
  explicit Fixture(std::function<void(std::vector<catalog::ModelSpec>&)> edit = {}) {
    catalog = {host.row("base", "base.bin", kSize), host.row("small", "small.bin", kSize / 2)};
    if (edit) edit(catalog);
    ManagedRuntime::Options options;
    options.clock = std::make_shared<base::FakeClock>();
    runtime = ManagedRuntime::open_with_catalog(layout_in(root.path()), catalog, options).value();
    // Far below the 60-second default, so a transfer that stops moving fails quickly; a test that
    // must not meet this deadline raises it.
    runtime->set_download_stall(300ms);
  }
  // In this and the other helpers, index 0 is `base` and 1 is `small`.
  const catalog::ModelSpec& model(int i = 0) const { return catalog[i]; }
  fs::path partial(int i = 0) const { return runtime->partial_path(catalog[i]); }
  fs::path weights(int i = 0) const { return runtime->weights_path(catalog[i]); }
  bool present(const fs::path& path) const { return base::fs::is_present(path).value(); }
  std::uint64_t size_of(const fs::path& path) const { return base::fs::file_status(path).value().size; }
  void put(const fs::path& path, const std::string& bytes) {
    // A failed ASSERT returns from this helper only: the test is marked failed, but its body goes
    // on.
    ASSERT_TRUE(base::fs::write_file_atomically(path, bytes).has_value());
  }
  // Starts the download and waits for its outcome.
  WeightsState fetch(int i = 0) {
    // EXPECT, because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(runtime->download(catalog[i].id).has_value());
    // Transfers first, then tasks: in the other order, a task started at the end of a transfer
    // could be missed and the state read too early.
    runtime->wait_downloads();
    runtime->wait_tasks();
    return runtime->weights(catalog[i].id);
  }
  // A missing registry reads as empty text, so a search in it fails as an ordinary expectation.
  std::string registry() const { return base::fs::read_file(root / "state" / "models.json").value_or(""); }
};

// A file found already in place also ends as Installed, but with origin "import"; the origin is
// what shows that a transfer brought the bytes.
bool is_installed_by_download(const WeightsState& state) {
  const auto* installed = std::get_if<weights::Installed>(&state);
  return installed != nullptr && installed->origin == "download";
}

TEST(Download, OutcomesByHostBehaviour) {
  struct Case {
    const char* what;
    HostedFile file;
    std::optional<std::string> partial;  // left by an earlier run
    // A Failed state's second value is the byte count a later download can resume from; in these
    // rows it is absent exactly when no partial file is left.
    WeightsState state;                  // nothing checked when installed (origin checked instead)
    bool partial_left;
    std::optional<std::string> range_sent;
  };
  // A true beginning of what the host serves, so appending the remainder gives the right file.
  const std::string half = generated_bytes(0, kSize / 2);
  HostedFile plain{kSize};
  HostedFile ignores_ranges{kSize};
  ignores_ranges.honour_ranges = false;
  HostedFile runs_over{kSize};
  // The smallest possible overrun: the first 600'000 bytes are right, yet the download must fail
  // and drop the partial file.
  runs_over.extra_bytes = 1;
  HostedFile wrong{kSize};
  // The length is right, so only the checksum can tell.
  wrong.wrong_bytes = true;
  // The row expects exactly the planted 300'000 bytes to remain, so the mismatch has to be noticed
  // before any of the body is added.
  HostedFile short_file{kSize - 10};  // the host announces fewer bytes than the catalogue
  // In "resumed", 300'000 bytes are planted, `bytes=300000-` is requested and the joined file must
  // equal all 600'000 bytes. A complete partial asks from 600'000, past the end, and the 416
  // answer still leads to an installed model. In the "junk" row, 4 bytes are planted but the whole
  // file comes back, so the body must replace them instead of following them.
  const Case cases[] = {
      {"fresh", plain, std::nullopt, weights::Installed{}, false, std::nullopt},
      {"resumed", plain, half, weights::Installed{}, false, "bytes=300000-"},
      {"complete partial, 416", plain, generated_bytes(0, kSize), weights::Installed{}, false, "bytes=600000-"},
      {"range ignored, 200 restarts", ignores_ranges, std::string("junk"), weights::Installed{}, false, "bytes=4-"},
      {"partial larger than the model", plain, generated_bytes(0, kSize + 1),
       weights::Failed{"partial_file_invalid", std::nullopt}, false, std::nullopt},
      {"body past the size", runs_over, std::nullopt, weights::Failed{"size_mismatch", std::nullopt}, false,
       std::nullopt},
      {"announced length short", short_file, half, weights::Failed{"size_mismatch", kSize / 2}, true,
       "bytes=300000-"},
      {"wrong bytes", wrong, std::nullopt, weights::Failed{"checksum_mismatch", std::nullopt}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.host.serve("base.bin", c.file);
    if (c.partial) f.put(f.partial(), *c.partial);
    auto state = f.fetch();
    if (std::holds_alternative<weights::Installed>(c.state)) {
      EXPECT_TRUE(is_installed_by_download(state)) << base::json::to_text(state);
      // Compared inside EXPECT_TRUE to keep the file contents out of a failure message.
      EXPECT_TRUE(base::fs::read_file(f.weights()).value() == generated_bytes(0, kSize));
      EXPECT_NE(f.registry().find("\"base\""), std::string::npos);
    } else {
      EXPECT_EQ(state, c.state) << base::json::to_text(state);
      // This matters most for "wrong bytes": the file is renamed before it is verified, so a
      // mismatch must leave nothing under the final name.
      EXPECT_FALSE(f.present(f.weights()));
    }
    EXPECT_EQ(f.present(f.partial()), c.partial_left);
    auto requests = f.host.server().requests();
    if (std::holds_alternative<weights::Failed>(c.state) &&
        std::get<weights::Failed>(c.state).error == "partial_file_invalid") {
      // An oversized partial file is judged from its size alone, before the host is contacted.
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      // A row without `range_sent` requires the header to be absent.
      EXPECT_EQ(requests[0].header("range"), c.range_sent);
    }
  }
}

TEST(Download, SourcesMustBeHttpsOrLoopbackHttp) {
  EXPECT_TRUE(acceptable_source("https://models.example.org/a/b.bin"));
  EXPECT_TRUE(acceptable_source("http://127.0.0.1:8123/b.bin"));
  EXPECT_TRUE(acceptable_source("http://localhost/b.bin"));
  EXPECT_TRUE(acceptable_source("http://[::1]:80/b.bin"));
  // The loopback host has to match in full: `127.0.0.1.example.org` only begins like it. A missing
  // host or a port that is not a number is refused too.
  for (const char* refused : {"http://example.org/b.bin", "http://127.0.0.1.example.org/b.bin",
                              "http://user@example.org/b.bin", "ftp://127.0.0.1/b.bin", "file:///etc/passwd",
                              "not a url", "https:///nohost", "http://127.0.0.1:port/b.bin"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(acceptable_source(refused));
  }
  // Through a download: refused before any request, the partial file untouched.
  Fixture f([](auto& catalog) { catalog[0].source_url = "http://example.org/base.bin"; });
  f.put(f.partial(), "kept");
  // 4 is the length of "kept": a refused source still reports the partial file as resumable.
  EXPECT_EQ(f.fetch(), WeightsState(weights::Failed{"source_invalid", 4}));
  EXPECT_EQ(base::fs::read_file(f.partial()).value(), "kept");
}

// A catalogue that still names the placeholder host answers at once that it is not configured,
// without a request or a failed transfer.
TEST(Download, APlaceholderCatalogueIsSaidAtOnce) {
  // Upper case, a port or a user part in the address must not hide the `.invalid` host.
  for (const char* placeholder : {"https://models.pellwick.invalid/a/base.bin", "https://MODELS.PELLWICK.INVALID:443/b",
                                  "https://user@x.invalid/b"}) {
    SCOPED_TRACE(placeholder);
    EXPECT_TRUE(placeholder_source(placeholder));
    Fixture f([&](auto& catalog) { catalog[0].source_url = placeholder; });
    auto started = f.runtime->download(f.catalog[0].id);
    // The refusal comes from `download` itself, unlike `source_invalid` above, which shows only in
    // the weights state.
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, kCatalogueNotConfigured);
    EXPECT_FALSE(started.error().retryable);
    EXPECT_TRUE(f.host.server().requests().empty());
  }
  // `invalid` counts only as the last label of the host, not in the path or as a leading label.
  for (const char* real : {"https://models.example.org/a.bin", "http://127.0.0.1:8123/invalid/b.bin",
                           "https://invalid.example.org/b"})
    EXPECT_FALSE(placeholder_source(real)) << real;
}

TEST(Download, HostDyingHalfWayResumesWithRange) {
  Fixture f;
  HostedFile dying{kSize};
  dying.cut_after_bytes = kSize / 2;
  f.host.serve("base.bin", dying);
  auto first = f.fetch();
  ASSERT_TRUE(std::holds_alternative<weights::Failed>(first)) << base::json::to_text(first);
  const auto& failed = std::get<weights::Failed>(first);
  EXPECT_EQ(failed.error, "download_interrupted");
  ASSERT_TRUE(failed.resumable_bytes.has_value());
  // How much reached the file depends on when the connection broke, so the reported count is
  // bounded here and then used as the expected offset of the second request.
  const std::uint64_t kept = *failed.resumable_bytes;
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, kSize / 2);
  EXPECT_TRUE(base::fs::read_file(f.partial()).value() == generated_bytes(0, kept));

  f.host.serve("base.bin", HostedFile{kSize});
  EXPECT_TRUE(is_installed_by_download(f.fetch()));
  auto requests = f.host.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  // Both downloads use one host, so its request list holds the first attempt at index 0 and the
  // resumed one at 1.
  EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(kept) + "-");
}

TEST(Download, StallAndCancelKeepThePartialAndHoldTheRuntime) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "stalled");
    Fixture f;
    auto stall = std::make_shared<Stall>();
    HostedFile file{kSize};
    file.stall = stall;
    file.stall_after_bytes = 200'000;
    f.host.serve("base.bin", file);
    if (cancel) f.runtime->set_download_stall(1h);  // only the cancellation can end it
    ASSERT_TRUE(f.runtime->download("base").has_value());
    // From here the host is known to be holding the transfer, so the checks below meet a download
    // that is still running.
    stall->wait_reached();
    if (cancel) {
      EXPECT_TRUE(std::holds_alternative<weights::Downloading>(f.runtime->weights("base")));
      // A download of the same model again changes nothing; model changes wait for it.
      EXPECT_TRUE(f.runtime->download("base").has_value());
      EXPECT_EQ(f.runtime->maintenance().error().code, transcription::ErrorCode::idempotency_conflict);
      // `small` is idle and the named file does not exist, yet the answer is the conflict: a
      // running download is checked for before the path is judged.
      EXPECT_EQ(f.runtime->import_file("small", f.root / "nothing").error().code,
                transcription::ErrorCode::idempotency_conflict);
      ASSERT_TRUE(f.runtime->cancel_download("base").has_value());
    }
    f.runtime->wait_downloads();
    // Released only after the download has ended; earlier, the host could send the remainder and
    // the transfer might succeed.
    stall->release();
    EXPECT_EQ(f.runtime->weights("base"),
              WeightsState(weights::Failed{cancel ? "download_canceled" : "download_stalled", 200'000}));
    EXPECT_TRUE(base::fs::read_file(f.partial()).value() == generated_bytes(0, 200'000));
    // The hold on the runtime ends with the download.
    EXPECT_TRUE(f.runtime->maintenance().has_value());
  }
}

TEST(Download, CancelAndUnknownModels) {
  Fixture f;
  EXPECT_TRUE(f.runtime->cancel_download("base").has_value());  // nothing running: no change
  EXPECT_EQ(f.runtime->weights("base"), WeightsState(weights::NotInstalled{}));
  EXPECT_EQ(f.runtime->download("nope").error().message, "Unknown local model.");
  EXPECT_EQ(f.runtime->cancel_download("nope").error().message, "Unknown local model.");
}

// The host could serve the file, so the empty request list shows that the bytes already in place
// were used.
TEST(Download, WeightsFileAlreadyPresentIsVerifiedInstead) {
  Fixture f;
  f.host.serve("base.bin", HostedFile{kSize});
  f.put(f.weights(), generated_bytes(0, kSize));
  auto state = f.fetch();
  ASSERT_TRUE(std::holds_alternative<weights::Installed>(state));
  EXPECT_EQ(std::get<weights::Installed>(state).origin, "import");
  EXPECT_TRUE(f.host.server().requests().empty());
}

// Both downloads record their result in the same models.json, so an entry lost to the other's
// write would show when it is read back.
TEST(Download, TwoModelsAtOnceAreBothRegistered) {
  Fixture f;
  f.host.serve("base.bin", HostedFile{kSize});
  f.host.serve("small.bin", HostedFile{kSize / 2});
  ASSERT_TRUE(f.runtime->download("base").has_value());
  ASSERT_TRUE(f.runtime->download("small").has_value());
  f.runtime->wait_downloads();
  EXPECT_TRUE(is_installed_by_download(f.runtime->weights("base")));
  EXPECT_TRUE(is_installed_by_download(f.runtime->weights("small")));
  // A fresh runtime reads both back from models.json.
  f.runtime = nullptr;
  // The first runtime is let go before this one opens the same folder, so only what was left on
  // disk can answer.
  auto again = ManagedRuntime::open_with_catalog(layout_in(f.root.path()), f.catalog, {.clock = base::system_clock()}).value();
  EXPECT_TRUE(again->installed("base").has_value());
  EXPECT_TRUE(again->installed("small").has_value());
}

}  // namespace
}  // namespace local_stt::managed

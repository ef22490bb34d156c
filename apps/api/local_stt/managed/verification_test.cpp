/*
 * Runs hashing, verification and import against real files in a temporary folder, with a fixed
 * clock and a callback in place of stopping a worker. A typical test places a file, calls verify,
 * waits with wait_tasks because the hashing happens on a task, and then compares the weights
 * state, the file and models.json. Opening a second runtime over the same folder shows what a
 * restart would find. Import tests need no wait, since import_file does its work before it
 * returns.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "apps/api/local_stt/managed/hash_file.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/fs/entry.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace local_stt::managed {
namespace {

namespace fs = std::filesystem;
using transcription::ErrorCode;

// 28 bytes; the size and digest of the "base" model are derived from it.
const std::string kWeights = "the weights of a small model";
constexpr std::uint64_t kNow = 1'700'000'123'456;

// Builds an entry that a file with exactly `content` satisfies.
catalog::ModelSpec spec_for(std::string id, const std::string& content) {
  catalog::ModelSpec s;
  // Must come before `id` is moved from on the next line.
  s.file_name = id + ".bin";
  s.id = std::move(id);
  s.bytes = content.size();
  s.sha256 = base::sha256_hex(content);
  return s;
}

// The runtime's callback holds `this`, so a fixture must not be copied or moved. `runtime` is
// declared last: the constructor opens it from the other members, and it is destroyed before them.
struct Fixture {
  base::testing::TempDir root;
  std::vector<catalog::ModelSpec> catalog{spec_for("base", kWeights), spec_for("small", "other weights")};
  int stops = 0;
  // False makes the stop callback answer busy, as for a worker that does not go away.
  bool worker_stops = true;
  std::shared_ptr<ManagedRuntime> runtime;

  Fixture() { runtime = open(); }
  // Every call gives a new runtime over the same folder, which knows only what was written to
  // disk.
  std::shared_ptr<ManagedRuntime> open() {
    auto clock = std::make_shared<base::FakeClock>();
    // Fixed, so verified_at_ms can be compared exactly.
    clock->set_unix_ms(kNow);
    ManagedRuntime::Options options{clock, [this]() -> transcription::Result<void> {
                                      ++stops;
                                      if (!worker_stops) return std::unexpected(execution::busy());
                                      return {};
                                    }};
    return ManagedRuntime::open_with_catalog(layout_in(root.path()), catalog, options).value();
  }
  fs::path weights(int i = 0) const { return runtime->weights_path(catalog[i]); }
  // ASSERT_TRUE leaves only this helper: the test is marked failed but continues.
  void put(const fs::path& path, const std::string& content) {
    ASSERT_TRUE(base::fs::write_file_atomically(path, content).has_value());
  }
  // A file that does not exist reads as an empty string, so searching it finds no model.
  std::string registry() const { return base::fs::read_file(root / "state" / "models.json").value_or(""); }
  bool present(const fs::path& path) const { return base::fs::is_present(path).value(); }
};

TEST(HashFile, StreamsSizeAndDigest) {
  base::testing::TempDir dir;
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "empty", "").has_value());
  EXPECT_EQ(hash_file(dir / "empty").value(),
            (FileDigest{0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
  // Past one buffer, so the chunks are joined in order.
  std::string big((1 << 20) + 3, 'a');
  // The size is 1,048,579 bytes and the last one differs, so a lost or misplaced tail changes the
  // digest.
  big.back() = 'z';
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "big", big).has_value());
  EXPECT_EQ(hash_file(dir / "big").value(), (FileDigest{big.size(), base::sha256_hex(big)}));
  EXPECT_EQ(hash_file(dir / "missing").error().code, ENOENT);
  // A folder can be opened for reading; it is the read that fails, so this covers the error path
  // after opening.
  EXPECT_EQ(hash_file(dir.path()).error().code, EISDIR);
}

// One fresh fixture for each row. The truncated row has 27 bytes against 28 and fails on size; the
// changed row keeps the size and fails on the digest.
TEST(Verify, OutcomesByFileContent) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> place;
    WeightsState state;
    // Whether something is at the weights path afterwards; false for the absent row, where nothing
    // ever was.
    bool file_kept;
  } cases[] = {
      {"exact", [](Fixture& f) { f.put(f.weights(), kWeights); },
       weights::Installed{kWeights.size(), base::sha256_hex(kWeights), kNow, "import"}, true},
      {"truncated by one byte", [](Fixture& f) { f.put(f.weights(), kWeights.substr(1)); },
       weights::Failed{"size_mismatch", std::nullopt}, false},
      {"one byte changed",
       [](Fixture& f) {
         auto changed = kWeights;
         // Turns the space at index 3 into '!', one bit apart, with the length unchanged.
         changed[3] ^= 1;
         f.put(f.weights(), changed);
       },
       weights::Failed{"checksum_mismatch", std::nullopt}, false},
      // A real EIO on a regular file, for root too: reading this process's memory at address 0.
      {"read error",
       [](Fixture& f) { ASSERT_EQ(::symlink("/proc/self/mem", f.weights().c_str()), 0); },
       weights::Failed{"weights_unreadable", std::nullopt}, true},
      {"absent, partial of 10 bytes", [](Fixture& f) { f.put(f.runtime->partial_path(f.catalog[0]), "0123456789"); },
       weights::Failed{"weights_file_missing", 10}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.place(f);
    ASSERT_TRUE(f.runtime->verify("base").has_value());
    // verify returns before the file is hashed; without this wait the state could still be
    // Verifying.
    f.runtime->wait_tasks();
    EXPECT_EQ(f.runtime->weights("base"), c.state);
    EXPECT_EQ(f.present(f.weights()), c.file_kept);
    const bool installed = std::holds_alternative<weights::Installed>(c.state);
    EXPECT_EQ(f.registry().find("\"base\"") != std::string::npos, installed) << f.registry();
    // A later start sees the same: the entry is in models.json exactly when verified.
    EXPECT_EQ(f.open()->installed("base").has_value(), installed);
  }
}

// A model verified before whose file then cannot be read: the file stays (a read error says nothing
// about its bytes), but the model no longer counts as installed.
TEST(Verify, AReadErrorAfterAnInstallForgetsTheInstall) {
  Fixture f;
  f.put(f.weights(), kWeights);
  ASSERT_TRUE(f.runtime->verify("base").has_value());
  f.runtime->wait_tasks();
  ASSERT_TRUE(f.runtime->installed("base").has_value());
  // symlink does not replace an existing name, so the path has to be freed first.
  ASSERT_TRUE(base::fs::remove_file(f.weights()).has_value());
  ASSERT_EQ(::symlink("/proc/self/mem", f.weights().c_str()), 0);  // a real EIO, for root too
  ASSERT_TRUE(f.runtime->verify("base").has_value());
  f.runtime->wait_tasks();
  EXPECT_EQ(f.runtime->weights("base"), (WeightsState{weights::Failed{"weights_unreadable", std::nullopt}}));
  // The entry from the first verification must be erased, not merely hidden behind the failed
  // state.
  EXPECT_FALSE(f.runtime->installed("base").has_value());
  EXPECT_TRUE(f.present(f.weights()));
}

// Mode 0 still lets the file's status be read, so verify accepts it as a regular file and the
// failure comes from hash_file.
TEST(Verify, UnreadableWithoutPermissionIsKept) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  Fixture f;
  f.put(f.weights(), kWeights);
  ASSERT_EQ(::chmod(f.weights().c_str(), 0), 0);
  ASSERT_TRUE(f.runtime->verify("base").has_value());
  f.runtime->wait_tasks();
  EXPECT_EQ(f.runtime->weights("base"), (WeightsState{weights::Failed{"weights_unreadable", std::nullopt}}));
  EXPECT_TRUE(f.present(f.weights()));
}

TEST(Verify, RefusalsAndNoOps) {
  Fixture f;
  f.put(f.weights(), kWeights);
  EXPECT_EQ(f.runtime->verify("nope").error().message, "Unknown local model.");

  // A model already downloading is left alone.
  f.runtime->set_transient("base", weights::Downloading{1, kWeights.size()});
  // Returns success without posting a task, so the state below must be unchanged.
  ASSERT_TRUE(f.runtime->verify("base").has_value());
  f.runtime->wait_tasks();
  EXPECT_EQ(f.runtime->weights("base"), (WeightsState{weights::Downloading{1, kWeights.size()}}));
  // Clears the transient state; otherwise the calls below would return early as for a running
  // download.
  f.runtime->set_transient("base", std::nullopt);

  {
    // Holding the guard stands for another operation in progress: verify must refuse at once and
    // not wait.
    auto held = f.runtime->maintenance().value();
    auto busy = f.runtime->verify("base");
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().code, ErrorCode::idempotency_conflict);
    EXPECT_TRUE(busy.error().retryable);
  }

  // A worker that will not stop leaves the file and the registry as they were.
  f.worker_stops = false;
  ASSERT_TRUE(f.runtime->verify("base").has_value());
  f.runtime->wait_tasks();
  EXPECT_EQ(f.runtime->weights("base"), (WeightsState{weights::Failed{"worker_stop_timeout", std::nullopt}}));
  EXPECT_TRUE(f.present(f.weights()));
  // The task gave the maintenance lock back.
  EXPECT_TRUE(f.runtime->maintenance().has_value());
}

// The bytes are right but cannot be recorded, so the model is reported as failed, and the file is
// left for another attempt.
TEST(Verify, AnUnwritableRegistryKeepsTheFile) {
  Fixture f;
  f.put(f.weights(), kWeights);
  ASSERT_TRUE(base::fs::make_private_dir(f.root / "state" / "models.json").has_value());  // rename over it fails
  ASSERT_TRUE(f.runtime->verify("base").has_value());
  f.runtime->wait_tasks();
  EXPECT_EQ(f.runtime->weights("base"), (WeightsState{weights::Failed{"registry_unwritable", std::nullopt}}));
  EXPECT_TRUE(f.present(f.weights()));
}

// Both start from an empty registry. If copying and writing it were not one locked step, the later
// writer could drop the other's entry.
TEST(VerifyFile, ConcurrentVerificationsBothReachTheRegistry) {
  Fixture f;
  f.put(f.weights(0), kWeights);
  f.put(f.weights(1), "other weights");
  std::jthread a([&] { f.runtime->verify_file(f.catalog[0], "download"); });
  std::jthread b([&] { f.runtime->verify_file(f.catalog[1], "download"); });
  // Joined by hand, because the registry is reopened before the threads would leave scope.
  a.join();
  b.join();
  auto reopened = f.open();
  EXPECT_EQ(reopened->installed("base").value().origin, "download");
  EXPECT_EQ(reopened->installed("small").value().verified_at_ms, kNow);
}

TEST(Import, AMatchingFileIsLinkedInAndRecorded) {
  Fixture f;
  f.put(f.root / "picked.bin", kWeights);
  ASSERT_TRUE(f.runtime->import_file("base", f.root / "picked.bin").has_value());
  EXPECT_EQ(f.runtime->installed("base").value().origin, "import");
  EXPECT_EQ(base::fs::read_file(f.weights()).value(), kWeights);
  // import_file stops the worker once; verify_file, which it calls at the end, does not stop it
  // again.
  EXPECT_EQ(f.stops, 1);
  // Only the weights file is left: the temporary copy is gone, and the user's file is not linked.
  auto names = base::fs::list_dir(f.root / "models").value();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].name, "base.bin");
  EXPECT_EQ(base::fs::file_status(f.weights()).value().links, 1u);
}

TEST(Import, Refusals) {
  Fixture f;
  auto changed = kWeights;
  // The length stays right, so only the digest can refuse the file.
  changed[0] ^= 1;
  f.put(f.root / "changed.bin", changed);
  auto mismatch = f.runtime->import_file("base", f.root / "changed.bin");
  EXPECT_EQ(mismatch.error().message, "Imported file size or SHA-256 does not match this model.");
  // Neither the temporary copy nor a weights file may remain after a refusal.
  EXPECT_TRUE(base::fs::list_dir(f.root / "models").value().empty());

  // The copy fails here, before there is anything to hash.
  auto missing = f.runtime->import_file("base", f.root / "missing.bin");
  EXPECT_EQ(missing.error().code, ErrorCode::storage_failed);
  EXPECT_EQ(f.runtime->import_file("nope", f.root / "changed.bin").error().message, "Unknown local model.");

  {
    execution::CapturePin pin(f.runtime);
    // The same file gave the mismatch message above, so this message shows that the pin is checked
    // before the content.
    EXPECT_EQ(f.runtime->import_file("base", f.root / "changed.bin").error().message,
              "Finish recording before changing, importing or deleting models.");
  }

  // Something at the weights path, even unverified, is refused before the worker is stopped.
  f.put(f.weights(), "unverified");
  // The imports above have already stopped the worker, so the count is compared with its value
  // now, not with zero.
  const int stops = f.stops;
  f.put(f.root / "picked.bin", kWeights);
  EXPECT_EQ(f.runtime->import_file("base", f.root / "picked.bin").error().message,
            "Model weights already exist. Verify or delete the managed copy first.");
  EXPECT_EQ(f.stops, stops);
  EXPECT_EQ(base::fs::read_file(f.weights()).value(), "unverified");
}

// The file matches and is linked in, but verify_file cannot write the registry; the import must
// report that although the weights are in place.
TEST(Import, AnUnwritableRegistryAsksForVerify) {
  Fixture f;
  f.put(f.root / "picked.bin", kWeights);
  ASSERT_TRUE(base::fs::make_private_dir(f.root / "state" / "models.json").has_value());
  auto result = f.runtime->import_file("base", f.root / "picked.bin");
  EXPECT_EQ(result.error().message, "Import verification could not be persisted. Retry Verify.");
  EXPECT_TRUE(f.present(f.weights()));  // a later verification can record it
}

}  // namespace
}  // namespace local_stt::managed

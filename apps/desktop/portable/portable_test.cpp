/*
 * Tests the opening of the shared engine and the adapter around it. Desk wires a real API service
 * and a Portable to one temporary folder, so most tests exercise real files: folder modes,
 * recovery from a journal, a damaged account file. The test of failed and concurrent openings uses
 * a scripted opener instead, which lets it count the calls.
 */
#include "apps/desktop/portable/portable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "apps/api/account_sync/desktop/stores.h"
#include "apps/api/account_sync/local/records.h"
#include "apps/api/account_sync/testing/remote_fake.h"
#include "apps/api/private_files/private_files.h"
#include "apps/desktop/portable/engine_fake.h"
#include "base/clock_fake.h"
#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"
#include "platform/keychain_fake.h"

namespace shell::portable {
namespace {

// One API service on its own folders and the Portable of its State folder, opening the real engine.
struct Desk {
  // Declared first, so it is destroyed last: the service and the engine are released before the
  // folder they work in is removed.
  base::testing::TempDir dir;
  std::shared_ptr<api::Service> service;
  std::shared_ptr<Portable> portable;

  Desk() {
    std::map<std::string, std::string> variables{{"QUILLO_DATA_DIR", (dir / "data").string()},
                                                 {"QUILLO_STATE_DIR", (dir / "State").string()}};
    service = api::Service::create(api::Config::from(std::move(variables)), base::system_clock(), base::system_clock(),
                                   {}, std::make_shared<platform::KeychainFake>());
    // The State folder is the same path the service was configured with above. Nothing is opened
    // yet, so a test can still prepare files before its first engine() call.
    portable = std::make_shared<Portable>(dir / "State", nullptr, service->changes(),
                                          open_engine(service, std::make_shared<base::FakeClock>()));
  }
  std::filesystem::path sync_folder() const { return dir / "State" / "account-sync"; }
};

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;  // raw-fs: a test reads the mode the opening set
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so comparing
  // with 0700 also rules out special bits.
  return st.st_mode & 07777;
}

TEST(PortableEngine, FirstCallCreatesBothFoldersPrivateAndLaterCallsKeepTheEngine) {
  Desk desk;
  auto first = desk.portable->engine();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(mode_of(desk.sync_folder()), 0700u);
  EXPECT_EQ(mode_of(desk.sync_folder() / "accounts"), 0700u);
  auto* engine = dynamic_cast<SyncEngine*>(first->get());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->sync()->dir(), desk.sync_folder() / "accounts");

  // A second opening would create the folder again, so its absence below shows that none took
  // place.
  std::filesystem::remove_all(desk.sync_folder());
  auto second = desk.portable->engine();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->get(), first->get());
  EXPECT_FALSE(std::filesystem::exists(desk.sync_folder())) << "the kept engine is given without touching the disk";
}

TEST(PortableEngine, AJournalLeftByACrashIsUndoneBeforeTheEngineOpens) {
  Desk desk;
  auto stores = account_sync::desktop::DesktopStores::of(*desk.service).value();
  auto before = stores->load().value();
  auto after = before;
  after.vocabulary.hints.push_back({base::Uuid::v4(), "Interrupted", true});
  // Stages the interruption: the stores already hold the extra hint, while the journal written
  // below still carries the snapshot from before it. Opening must bring that snapshot back.
  ASSERT_TRUE(stores->store(before, after).has_value());
  ASSERT_TRUE(private_files::private_dir(desk.sync_folder()).has_value());
  ASSERT_TRUE(private_files::write_json(desk.sync_folder() / "journal.json",
                                        account_sync::local::Journal{base::Uuid::v4(), {before, std::nullopt, {}, {}}})
                  .has_value());

  ASSERT_TRUE(desk.portable->engine().has_value());
  EXPECT_EQ(stores->load().value().vocabulary, before.vocabulary);
  EXPECT_FALSE(std::filesystem::exists(desk.sync_folder() / "journal.json"));
}

TEST(PortableEngine, AFailedOpeningAnswersUnavailableAndTheNextCallOpensOnceForAll) {
  auto clock = std::make_shared<base::FakeClock>();
  std::atomic<int> openings{0};
  Portable portable("/nonexistent/State", nullptr, std::make_shared<account_sync::ChangeCounter>(),
                    [&](const std::filesystem::path&) -> std::expected<std::shared_ptr<Engine>, std::string> {
                      // fetch_add returns the old count: call one sees 0 and fails, call two sees
                      // 1 and gives an engine.
                      if (openings.fetch_add(1) == 0) return std::unexpected(std::string("disk on fire"));
                      return std::make_shared<EngineFake>(clock);
                    });
  auto failed = portable.engine();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "unavailable");

  std::vector<std::shared_ptr<Engine>> given(4);
  {
    std::vector<std::jthread> callers;
    // Each thread writes its own element of a vector already at full size, so the slots need no
    // lock. The jthreads join at the end of the block, before the results are read.
    for (auto& slot : given) callers.emplace_back([&] { slot = portable.engine().value_or(nullptr); });
  }
  // One failed opening plus one shared by the four callers makes 2; a separate opening for each
  // caller would make 5.
  EXPECT_EQ(openings.load(), 2);
  for (const auto& engine : given) EXPECT_TRUE(engine != nullptr && engine == given[0]);
}

TEST(PortableEngine, TheRealEngineSkipsAnUnjoinedAccountAndPassesOnALocalFailure) {
  Desk desk;
  auto engine = desk.portable->engine().value();
  account_sync::testing::RemoteFake remote("u");
  const account::AccountKey key{"demo-project", "u"};
  EXPECT_EQ(engine->run(key, 1, remote, [] { return true; }), Ran::skipped);
  EXPECT_TRUE(engine->signed_out(key).has_value());

  const auto file = dynamic_cast<SyncEngine&>(*engine).sync()->path({"demo-project", "u"});
  // A lone brace is incomplete JSON, so loading the account fails locally before any sync. The
  // folder for the file exists because the engine was opened above.
  ASSERT_TRUE(base::fs::write_file_atomically(file, "{").has_value());
  auto ran = engine->run(key, 1, remote, [] { return true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), (EngineFailure{EngineFailure::Kind::other, {}, "invalid_request"}));
}

}  // namespace
}  // namespace shell::portable

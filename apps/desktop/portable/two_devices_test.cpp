// Two devices of one account, each with its own data root, desktop stores, local sync service and
// engine, joined through the sync commands and synchronised through the Firestore remote against
// one loopback Firestore stand-in: what one device changes reaches the other, a change made on both
// becomes one conflict that either choice settles the same way on both, a seeded run of random
// edits and cycles ends with both devices holding what the cloud holds, a speech model one device
// has not installed waits there beside its own choice while the account keeps the other's, and a
// device killed between a commit and recording it pushes the same operation again after a restart
// without a second write.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/api/account_sync/local/real_stores_testing.h"
#include "apps/api/account_sync/testing/firestore_standin.h"
#include "apps/api/account_sync/testing/remote_forward.h"
#include "apps/desktop/portable/sync_commands.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace shell::portable {
namespace {

namespace sync = account_sync::sync;
namespace wire = account_sync::wire;
using Json = base::json::Value;

struct Device {
  // Opens the device whose data lies in `data_root`, as a start of the application would.
  Device(account_sync::testing::FirestoreStandIn& standin, std::string account_uid, std::filesystem::path data_root)
      : cloud(standin), uid(std::move(account_uid)), root(std::move(data_root)) {
    auto service = account_sync::local::Service::open(
                       root / "State" / "account-sync", desk.stores,
                       std::make_shared<account_sync::desktop::DesktopCapabilities>(desk.api->setup().value()))
                       .value();
    engine = sync::Engine::open(root / "State" / "account-sync" / "accounts", std::move(service),
                                std::make_shared<base::FakeClock>())
                 .value();
    ops = sync_operations({
        .engine = [this]() -> std::expected<std::shared_ptr<sync::Engine>, std::string> { return engine; },
        .signed_in = [this]() -> std::optional<sync::AccountRef> { return account(); },
        .remote = [this]() -> std::expected<AccountRemote, std::string> {
          return AccountRemote{account(), remote(), [] { return true; }};
        },
        .emit = [](std::string_view) {},
        .wake = [] {},
    });
  }

  sync::AccountRef account() const { return {cloud.project_id(), uid}; }
  std::unique_ptr<sync::Remote> remote() const {
    auto http = account_sync::firestore::client();
    return account_sync::firestore::Firestore::create(cloud.base_url(), cloud.project_id(), uid,
                                                      account_sync::testing::FirestoreStandIn::token(uid),
                                                      http.value_or(nullptr));
  }
  Answer call(const std::string& command, const Json& args) {
    const security::Caller caller{"main", [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    return ops.at(command)(caller, args);
  }
  // Previews both categories, checks what the preview counts, and joins.
  void join(const Json& cloud_counts, const Json& upload_counts, const Json& enabled) {
    auto preview = call("sync_preview", Json{{"categories", Json::array({"settings", "dictionary"})},
                                             {"disposition", "restore_and_sync"}});
    ASSERT_TRUE(preview.has_value()) << preview.error();
    EXPECT_EQ((*preview)["cloud"], cloud_counts);
    EXPECT_EQ((*preview)["uploads"], upload_counts);
    EXPECT_EQ((*preview)["enabled"], enabled);
    auto receipt = call("sync_confirm", Json{{"importId", (*preview)["preview"]["import_id"]}, {"choices", Json::object()}});
    ASSERT_TRUE(receipt.has_value()) << receipt.error();
    ASSERT_EQ((*receipt)["state"], "applied") << receipt->dump();
  }
  // One pass of the sync loop for the account; `answered` sees each commit's decision.
  void cycle(std::function<void(const wire::Decision&)> answered = {}) {
    account_sync::testing::Forward r(remote(), std::move(answered));
    auto ran = engine->run(account(), r, [] { return true; });
    ASSERT_TRUE(ran.has_value()) << failure_text(ran.error());
    ASSERT_EQ(*ran, sync::Ran::completed);
  }

  account_sync::portable::Local load() { return desk.stores->load().value(); }
  void edit(const std::function<void(account_sync::portable::Local&)>& change) {
    const auto before = load();
    auto after = before;
    change(after);
    ASSERT_TRUE(desk.stores->store(before, after).has_value());
  }
  void put_hint(const base::Uuid& id, const std::string& text) {
    edit([&](auto& l) {
      std::erase_if(l.vocabulary.hints, [&](const auto& h) { return h.id == id; });
      l.vocabulary.hints.push_back({id, text, true});
    });
  }
  void drop_hint(const base::Uuid& id) {
    edit([&](auto& l) { std::erase_if(l.vocabulary.hints, [&](const auto& h) { return h.id == id; }); });
  }
  std::optional<std::string> hint(const base::Uuid& id) {
    for (const auto& h : load().vocabulary.hints)
      if (h.id == id) return h.text;
    return std::nullopt;
  }
  sync::AccountState state() { return engine->load(account()).value(); }
  // What the cycle sees of this device: the projected records.
  account_sync::portable::Projection projected() { return engine->service().projection().value().records; }

  account_sync::testing::FirestoreStandIn& cloud;
  std::string uid;
  std::filesystem::path root;
  account_sync::local::Desk desk{root};
  std::shared_ptr<sync::Engine> engine;
  Operations ops;
};

const base::Uuid kShared = *base::Uuid::parse("6c6c6c6c-0000-4000-8000-000000000001");
const base::Uuid kDoomed = *base::Uuid::parse("6c6c6c6c-0000-4000-8000-000000000002");
const base::Uuid kOnB = *base::Uuid::parse("6c6c6c6c-0000-4000-8000-000000000003");

// The cloud's record of `id`, deleted ones included.
std::optional<wire::Record> cloud_record(const Device& device, const base::Uuid& id) {
  const auto records = device.remote()->records().value();
  for (const auto& r : records)
    if (r.id == id) return r;
  return std::nullopt;
}

// The cloud's live records of the account, by id.
std::map<base::Uuid, wire::Data> cloud_records(const Device& device) {
  std::map<base::Uuid, wire::Data> out;
  const auto records = device.remote()->records().value();
  for (const auto& r : records)
    if (r.content) out.emplace(r.id, *r.content);
  return out;
}

struct TwoDevices : testing::Test {
  void SetUp() override {
    a->put_hint(kShared, "shared");
    a->put_hint(kDoomed, "doomed");
    b.put_hint(kOnB, "only on b");
    a->join(Json::object(), a_uploads(), Json{{"settings", false}, {"dictionary", false}});
    a->cycle();
    const auto projected = a->projected();
    const auto settings = static_cast<std::uint64_t>(std::count_if(
        projected.begin(), projected.end(), [](const auto& r) { return wire::is_setting_id(r.first); }));
    b.join(Json{{"settings", settings}, {"dictionary", 2}}, Json{{"dictionary", 1}},
           Json{{"settings", true}, {"dictionary", true}});
    b.cycle();
    a->cycle();
  }
  Json a_uploads() {
    Json counts = Json::object();
    for (const auto& [id, data] : a->projected()) {
      auto& n = counts[std::string(wire::category_name(data.category()))];
      n = n.is_null() ? 1 : n.get<int>() + 1;
    }
    return counts;
  }

  account_sync::testing::FirestoreStandIn cloud;
  base::testing::TempDir a_root{"device-a"};
  base::testing::TempDir b_root{"device-b"};
  // Optional: a test may close device A and open it again from its files.
  std::optional<Device> a{std::in_place, cloud, "u1", a_root.path()};
  Device b{cloud, "u1", b_root.path()};
};

TEST_F(TwoDevices, JoinedDevicesHoldTheSameData) {
  EXPECT_EQ(b.hint(kShared), "shared");
  EXPECT_EQ(a->hint(kOnB), "only on b");
  EXPECT_EQ(a->projected(), b.projected());
  EXPECT_EQ(a->projected(), cloud_records(*a));
}

TEST_F(TwoDevices, ASettingAnEntryAndADeletionReachTheOtherDevice) {
  a->edit([](auto& l) { l.settings.ui_language = transcription::TextLanguage::he; });
  a->put_hint(kShared, "changed on a");
  a->drop_hint(kDoomed);
  a->cycle();
  b.cycle();
  EXPECT_EQ(b.load().settings.ui_language, transcription::TextLanguage::he);
  EXPECT_EQ(b.hint(kShared), "changed on a");
  EXPECT_EQ(b.hint(kDoomed), std::nullopt);
  EXPECT_EQ(a->projected(), b.projected());
}

TEST_F(TwoDevices, AChangeOnBothIsOneConflictThatEitherChoiceSettlesOnBoth) {
  for (const std::string choice : {"local", "incoming"}) {
    SCOPED_TRACE(choice);
    a->put_hint(kShared, "a's " + choice);
    b.put_hint(kShared, "b's " + choice);
    a->cycle();
    b.cycle();
    const auto conflicts = b.state().conflicts;
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].id, kShared);
    EXPECT_TRUE(a->state().conflicts.empty());
    ASSERT_TRUE(b.call("sync_resolve", Json{{"id", kShared.to_string()}, {"choice", choice}}).has_value());
    b.cycle();
    a->cycle();
    const std::string kept = choice == "local" ? "b's " + choice : "a's " + choice;
    EXPECT_EQ(a->hint(kShared), kept);
    EXPECT_EQ(b.hint(kShared), kept);
    EXPECT_TRUE(b.state().conflicts.empty());
    EXPECT_EQ(a->projected(), cloud_records(*a));
    EXPECT_EQ(b.projected(), cloud_records(b));
  }
}

TEST_F(TwoDevices, SeededEditsAndCyclesEndWithBothEqualToTheCloud) {
  const auto seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  std::vector<base::Uuid> ids = {kShared, kDoomed, kOnB};
  for (int i = 0; i < 4; ++i) ids.push_back(base::Uuid::v4());
  Device* devices[] = {&*a, &b};
  for (int step = 0; step < 40; ++step) {
    Device& d = *devices[random() % 2];
    const std::size_t pick = random() % ids.size();
    const base::Uuid id = ids[pick];
    switch (random() % 5) {
      case 0:
        // A deleted entry's id is never typed in again: entries made later get ids of their own.
        d.drop_hint(id);
        ids[pick] = base::Uuid::v4();
        break;
      case 1:
        d.edit([&](auto& l) {
          l.settings.ui_language = random() % 2 ? transcription::TextLanguage::he : transcription::TextLanguage::en;
        });
        break;
      case 2:
        d.cycle();
        break;
      default:
        d.put_hint(id, "step " + std::to_string(step));
    }
    // Open conflicts are settled as a user would, one side or the other.
    for (const auto& conflict : d.state().conflicts)
      ASSERT_TRUE(d.call("sync_resolve", Json{{"id", conflict.id.to_string()}, {"choice", random() % 2 ? "local" : "incoming"}})
                      .has_value());
  }
  // Quiet: cycles until nothing moves, settling what is still open.
  for (int round = 0; round < 4; ++round) {
    for (Device* d : devices) {
      d->cycle();
      for (const auto& conflict : d->state().conflicts)
        ASSERT_TRUE(d->call("sync_resolve", Json{{"id", conflict.id.to_string()}, {"choice", "incoming"}}).has_value());
    }
  }
  EXPECT_EQ(a->projected(), cloud_records(*a));
  EXPECT_EQ(b.projected(), cloud_records(b));
  EXPECT_TRUE(a->state().outbox.empty() && b.state().outbox.empty());
}

TEST_F(TwoDevices, ASpeechModelTheOtherDeviceHasNotInstalledIsKeptThereAsAShadow) {
  // A local speech model of the catalogue whose weights neither device has downloaded.
  const auto model = b.desk.api->setup().value()->runtime()->models().front().id;
  const transcription::ModelSelection chosen{transcription::ProviderId::local, model};
  const auto own = b.load().settings.transcription.selection;
  ASSERT_NE(own, chosen);
  a->edit([&](auto& l) { l.settings.transcription.selection = chosen; });
  a->cycle();
  b.cycle();

  // B goes on transcribing with its own model and keeps A's choice beside it.
  EXPECT_EQ(b.load().settings.transcription.selection, own);
  const auto shadows = b.engine->service().projection().value().shadow;
  ASSERT_EQ(shadows.count(wire::SettingKey::transcription_model), 1u);
  EXPECT_EQ(shadows.at(wire::SettingKey::transcription_model).reason,
            account_sync::portable::Reason::model_not_installed);

  // What B syncs is the kept value, so it pushes nothing over A's: the account keeps A's choice.
  const auto commits = cloud.count(":commit");
  b.cycle();
  a->cycle();
  EXPECT_EQ(cloud.count(":commit"), commits);
  const auto id = wire::setting_id(wire::SettingKey::transcription_model);
  EXPECT_EQ(cloud_records(b).at(id), a->projected().at(id));
  EXPECT_EQ(a->load().settings.transcription.selection, chosen);
  EXPECT_EQ(b.projected(), cloud_records(b));
}

TEST_F(TwoDevices, ACycleKilledBetweenTheCommitAndTheStateSaveReplaysItHarmlesslyAfterARestart) {
  a->put_hint(kShared, "written before the crash");
  const auto before = cloud_record(*a, kShared).value();
  a.reset();  // the application quits; its files stay

  // The next start, in a child killed as soon as the cloud has answered the commit Committed, before
  // the cycle could record it.
  const pid_t child = fork();
  if (child == 0) {
    alarm(120);  // a child that hangs ends instead of holding the test
    Device crashing(cloud, "u1", a_root.path());
    account_sync::testing::Forward remote(crashing.remote(), [](const wire::Decision& decision) {
      if (std::holds_alternative<wire::Committed>(decision)) kill(getpid(), SIGKILL);
    });
    auto ran = crashing.engine->run(crashing.account(), remote, [] { return true; });
    _exit(ran.has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  const auto committed = cloud_record(b, kShared).value();
  EXPECT_EQ(committed.revision, before.revision + 1);
  const wire::Content written = wire::Data{wire::Entry{wire::Entry::Kind::hint, true, "written before the crash", {}}};
  EXPECT_EQ(committed.content, written);

  // Started again from its files: the operation is still queued and `known` is as before the push.
  a.emplace(cloud, "u1", a_root.path());
  const auto stored = a->state();
  ASSERT_EQ(stored.outbox.size(), 1u);
  EXPECT_EQ(wire::Operation::decode(stored.outbox[0]).value().record_id, kShared);
  EXPECT_EQ(wire::Record::decode(stored.known.at(kShared)).value().revision, before.revision);

  // Its next cycle pushes it again: the transaction's read finds the operation's receipt, answers
  // Committed with the record as that commit made it, and writes nothing.
  const auto commits = cloud.count(":commit");
  const auto reads = cloud.count(":batchGet");
  std::vector<wire::Decision> decisions;
  a->cycle([&](const wire::Decision& d) { decisions.push_back(d); });
  ASSERT_EQ(decisions.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<wire::Committed>(decisions[0]));
  EXPECT_EQ(std::get<wire::Committed>(decisions[0]).record, committed);
  EXPECT_EQ(cloud.count(":batchGet"), reads + 1);
  EXPECT_EQ(cloud.count(":commit"), commits);
  EXPECT_EQ(cloud_record(*a, kShared).value(), committed);
  const auto after = a->state();
  EXPECT_TRUE(after.outbox.empty());
  EXPECT_TRUE(after.conflicts.empty());
  EXPECT_EQ(wire::Record::decode(after.known.at(kShared)).value(), committed);

  // Nothing is left to push, and the other device takes the change as usual.
  a->cycle();
  EXPECT_EQ(cloud.count(":batchGet"), reads + 1);
  EXPECT_EQ(cloud.count(":commit"), commits);
  b.cycle();
  EXPECT_EQ(b.hint(kShared), "written before the crash");
  EXPECT_EQ(a->projected(), b.projected());
  EXPECT_EQ(b.projected(), cloud_records(b));
}

}  // namespace
}  // namespace shell::portable

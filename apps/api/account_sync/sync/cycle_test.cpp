/*
 * Drives single sync cycles and conflict resolutions on a simulated device with its own engine,
 * local stores and cloud. The cycle rows arrange d.state and the cloud by hand, run one cycle and
 * then inspect the result, the state, the stores and the cloud together. The resolution rows
 * produce a real conflict by cycling, save the state, call resolve and load the state again,
 * because resolve works on the file while the tests look at d.state. Revisions carry much of the
 * proof: a cloud record starts at 1 and each accepted write adds one, so an unchanged number shows
 * that nothing was pushed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "apps/api/account_sync/testing/engine_device.h"

namespace account_sync::sync {
namespace {

// One scenario: `arrange` prepares a new Device, one cycle runs, and `check` sees the device
// afterwards together with what the cycle returned.
struct Row {
  std::string what;
  std::function<void(Device&)> arrange;
  std::function<void(Device&, const std::expected<bool, Failure>&)> check;
};

// A fixed id, so that arrange and check, which share nothing but the Device, can name the same
// record.
const base::Uuid kEntry = *base::Uuid::parse("3a3a3a3a-0000-4000-8000-000000000001");

TEST(EngineCycle, EdgeCases) {
  const std::vector<Row> rows = {
      {"a missing account document resets everything with one notice",
       [](Device& d) {
         d.account_of("u", false);
         d.state.known = {{kEntry, json::Value(1)}};
         d.state.outbox = {json::Value(2)};
         // The notice is already there before the cycle. The check expects exactly one afterwards,
         // so a reset must not add a second copy.
         d.state.notices = {notice::AccountReset{}};
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         // A reset is no failure: the cycle returns a value, and that value is false because it
         // did not reach its end.
         EXPECT_FALSE(*result);
         EXPECT_TRUE(d.state.joined.empty() && d.state.known.empty() && d.state.outbox.empty());
         EXPECT_EQ(d.state.notices, std::vector<Notice>{notice::AccountReset{}});
       }},
      {"another epoch than the stored one resets everything with one notice",
       [](Device& d) {
         // The cloud account is at epoch 1, as the row with nothing joined shows, so a stored 7
         // belongs to another life of the account.
         d.state.account_epoch = 7;
         d.state.known = {{kEntry, json::Value(1)}};
         d.state.outbox = {json::Value(2)};
         d.state.conflicts = {{kEntry, Category::dictionary, std::nullopt, std::nullopt}};
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_FALSE(*result);
         EXPECT_TRUE(d.state.joined.empty() && d.state.known.empty() && d.state.outbox.empty() &&
                     d.state.conflicts.empty());
         // The old epoch is forgotten along with the rest, so the emptied state is bound to no
         // epoch.
         EXPECT_FALSE(d.state.account_epoch.has_value());
         EXPECT_EQ(d.state.notices, std::vector<Notice>{notice::AccountReset{}});
       }},
      {"a category whose generation moved on is stopped before any record is read",
       [](Device& d) {
         // The device joined at generation 1 and the cloud is past that. The cloud entry written
         // next is bait: had records been read, it would show up in known or in the stores.
         d.state.joined = {{Category::dictionary, 1}};
         d.cloud_write(kEntry, hint("cloud"), 0);
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_FALSE(*result);
         EXPECT_TRUE(d.state.joined.empty());
         EXPECT_TRUE(d.state.known.empty());
         EXPECT_EQ(d.state.notices, std::vector<Notice>{notice::CategoryStopped{Category::dictionary}});
         EXPECT_EQ(d.local_text(kEntry), std::nullopt);
       }},
      {"nothing joined: no record is read",
       [](Device& d) {
         d.state.joined.clear();
         d.cloud_write(kEntry, hint("cloud"), 0);
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_FALSE(*result);
         EXPECT_TRUE(d.state.known.empty());
         // The account check comes before the test for joined categories, so epoch and consent are
         // filled in even though no record is read.
         EXPECT_EQ(d.state.account_epoch, 1u);
         EXPECT_TRUE(d.state.consent.has_value());
       }},
      {"a new cloud entry reaches the stores and becomes known",
       [](Device& d) { d.cloud_write(kEntry, hint("cloud"), 0); },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_TRUE(*result);
         EXPECT_EQ(d.local_text(kEntry), "cloud");
         // The last argument of cloud_write is the revision the write builds on: 0 creates the
         // record at revision 1, and 1 replaces that with revision 2.
         EXPECT_EQ(d.known_revision(kEntry), 1u);
         EXPECT_TRUE(d.state.outbox.empty());
       }},
      {"a cloud record at the known revision is ignored and the local difference pushed",
       [](Device& d) {
         auto r = d.cloud_write(kEntry, hint("old"), 0);
         // Known and cloud are both at revision 1, so the cloud side counts as unchanged. The
         // local "mine" differs from the known "old", so it is pushed on revision 1 and the cloud
         // moves to 2.
         d.state.known = {{kEntry, r.encode()}};
         d.local_hint(kEntry, "mine");
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_TRUE(*result);
         EXPECT_EQ(d.cloud(kEntry)->content, hint("mine"));
         EXPECT_EQ(d.cloud(kEntry)->revision, 2u);
         EXPECT_EQ(d.known_revision(kEntry), 2u);
         EXPECT_TRUE(d.state.outbox.empty() && d.state.conflicts.empty());
       }},
      {"a cloud change while a local operation waits is settled by the push as a conflict",
       [](Device& d) {
         auto r = d.cloud_write(kEntry, hint("old"), 0);
         d.state.known = {{kEntry, r.encode()}};
         d.local_hint(kEntry, "mine");
         // The waiting operation builds on revision 1, but the next line moves the cloud to 2. The
         // pull leaves a record with a queued operation alone, so it is the push that meets the
         // newer revision and turns the operation into a conflict.
         d.state.outbox = {d.queued(hint("mine"), kEntry, 1).encode()};
         d.cloud_write(kEntry, hint("theirs"), 1);
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_EQ(d.local_text(kEntry), "mine") << "not merged while queued";
         ASSERT_EQ(d.state.conflicts.size(), 1u);
         EXPECT_EQ(d.state.conflicts[0].local, hint("mine").encode());
         // Known moves on to the cloud's revision although the conflict is open, so a later push
         // of "mine" can build on revision 2.
         EXPECT_EQ(d.known_revision(kEntry), 2u);
         EXPECT_EQ(d.cloud(kEntry)->content, hint("theirs"));
         EXPECT_TRUE(d.state.outbox.empty());
       }},
      {"the same change on both sides settles without a conflict",
       [](Device& d) {
         auto r = d.cloud_write(kEntry, hint("old"), 0);
         d.state.known = {{kEntry, r.encode()}};
         d.local_hint(kEntry, "same");
         // Both sides went from "old" to "same". Known has to advance from 1 to 2 without a push;
         // a needless push would leave the cloud at 3.
         d.cloud_write(kEntry, hint("same"), 1);
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_TRUE(d.state.conflicts.empty() && d.state.outbox.empty());
         EXPECT_EQ(d.known_revision(kEntry), 2u);
         EXPECT_EQ(d.cloud(kEntry)->revision, 2u) << "nothing pushed";
       }},
      {"a change on both sides makes one conflict, no apply and no operation",
       [](Device& d) {
         auto r = d.cloud_write(kEntry, hint("old"), 0);
         d.state.known = {{kEntry, r.encode()}};
         d.local_hint(kEntry, "mine");
         d.cloud_write(kEntry, hint("theirs"), 1);
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_EQ(d.local_text(kEntry), "mine");
         ASSERT_EQ(d.state.conflicts.size(), 1u);
         // The two sides are stored differently: `remote` is the whole encoded record with its id
         // and revision, `local` only the content.
         EXPECT_EQ(d.state.conflicts[0].remote, d.cloud(kEntry)->encode());
         EXPECT_EQ(d.state.conflicts[0].local, hint("mine").encode());
         EXPECT_TRUE(d.state.outbox.empty());
         EXPECT_EQ(d.cloud(kEntry)->content, hint("theirs"));
       }},
      {"an entry removed here is deleted in the cloud on its known revision",
       [](Device& d) {
         auto r = d.cloud_write(kEntry, hint("gone"), 0);
         // Known holds the entry and the stores do not. That difference is the only sign of a
         // local removal, and the cycle derives the deletion from it.
         d.state.known = {{kEntry, r.encode()}};
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_TRUE(*result);
         // A deletion keeps the record in the cloud, marked deleted and one revision further on,
         // so other devices can see it.
         EXPECT_TRUE(d.cloud(kEntry)->deleted());
         EXPECT_EQ(d.cloud(kEntry)->revision, 2u);
       }},
      {"settings are pushed but never deleted",
       [](Device& d) {
         d.state.joined = {{Category::settings, 2}};
         // Known names a dictionary entry that the stores lack, which in a joined category would
         // read as a local removal. With only settings joined it must be left alone.
         d.state.known = {{kEntry, wire::Record{kEntry, d.other, Category::dictionary, 1, hint("x")}.encode()}};
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_TRUE(*result);
         std::size_t settings = 0;
         const auto all = d.remote().records().value();
         for (const auto& r : all) settings += r.category == Category::settings && !r.deleted();
         std::size_t local = 0;
         const auto projected = d.service->projection().value();
         for (const auto& [id, data] : projected.records)
           local += data.category() == Category::settings;
         // Without this check, 0 pushed settings would match 0 projected ones and the comparison
         // below would prove nothing.
         EXPECT_GT(local, 0u);
         EXPECT_EQ(settings, local) << "every projected setting is pushed";
         EXPECT_TRUE(d.state.outbox.empty());
         EXPECT_FALSE(d.cloud(kEntry).has_value()) << "the dictionary is not joined: nothing deleted";
       }},
      {"an operation of an older generation or epoch is dropped without a request",
       [](Device& d) {
         // Each operation is off in one value: the first carries generation 1, the second
         // generation 2 but epoch 5. Either mismatch is enough to drop it.
         d.state.outbox = {d.queued(hint("a"), base::Uuid::v4(), 0, 1).encode(),
                           d.queued(hint("b"), base::Uuid::v4(), 0, 2, 5).encode()};
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         EXPECT_TRUE(d.state.outbox.empty());
         EXPECT_EQ(d.remote().records().value().size(), 0u);
       }},
      {"a refusal for another user keeps the operation at the front and ends superseded",
       [](Device& d) {
         auto op = d.queued(hint("a"), kEntry, 0);
         d.state.outbox = {op.encode()};
         d.account_of("v", true);
       },
       [](Device& d, const auto& result) {
         ASSERT_FALSE(result.has_value());
         EXPECT_EQ(std::get<RemoteError>(result.error()), RemoteError::superseded);
         ASSERT_EQ(d.state.outbox.size(), 1u);
         // The edit has not reached the cloud, so it must stay queued when the refusal is about
         // the user and not about the operation.
         EXPECT_EQ(wire::Operation::decode(d.state.outbox[0]).value().record_id, kEntry);
       }},
      {"a failed apply puts back what known held, so the next cycle applies instead of pushing",
       [](Device& d) {
         auto r = d.cloud_write(kEntry, hint("old"), 0);
         d.state.known = {{kEntry, r.encode()}};
         d.local_hint(kEntry, "old");
         // For kEntry only the cloud changed ("old" to "theirs"), so the cycle wants to apply it
         // locally. The second record changed on both sides, "y" here and "z" in the cloud, and
         // becomes a conflict instead.
         d.cloud_write(kEntry, hint("theirs"), 1);
         const auto other = base::Uuid::v4();
         auto o = d.cloud_write(other, hint("x"), 0);
         d.state.known.emplace(other, o.encode());
         d.local_hint(other, "y");
         d.cloud_write(other, hint("z"), 1);  // a conflict found in the same cycle stays
         d.stores->failing_stores = 2;
       },
       [](Device& d, const auto& result) {
         ASSERT_FALSE(result.has_value());
         EXPECT_TRUE(std::holds_alternative<ApiError>(result.error()));
         // If known stayed at 2 while the stores still hold "old", the next cycle would take "old"
         // for a local edit and push it over "theirs". Back at 1, it sees a cloud change again and
         // applies it.
         EXPECT_EQ(d.known_revision(kEntry), 1u);
         EXPECT_EQ(d.state.conflicts.size(), 1u);
         d.stores->failing_stores = 0;
         ASSERT_TRUE(d.cycle().has_value());
         EXPECT_EQ(d.local_text(kEntry), "theirs");
         EXPECT_EQ(d.cloud(kEntry)->content, hint("theirs"));
         // Still 2, so the second cycle applied the cloud's text and pushed nothing.
         EXPECT_EQ(d.cloud(kEntry)->revision, 2u);
       }},
      {"an entry the cloud would refuse is not queued, and an operation that cannot be pushed goes",
       [](Device& d) {
         d.local_hint(kEntry, "\xEF\xBB\xBF");
         // An empty object does not decode as an operation. It has to be dropped, or it would stay
         // in the outbox for good.
         d.state.outbox = {json::Value::object()};
       },
       [](Device& d, const auto& result) {
         ASSERT_TRUE(result.has_value());
         // The second cycle shows that the refused entry is not picked up later either: nothing is
         // pending, and the text stays in the local stores.
         ASSERT_TRUE(d.cycle().has_value());
         EXPECT_TRUE(d.state.outbox.empty());
         EXPECT_EQ(status(d.state).pending, 0u);
         EXPECT_FALSE(d.cloud(kEntry).has_value());
         EXPECT_EQ(d.local_text(kEntry), "\xEF\xBB\xBF");
       }},
      {"a changed account detected before applying ends superseded and keeps known as it was",
       [](Device& d) {
         auto r = d.cloud_write(kEntry, hint("old"), 0);
         d.state.known = {{kEntry, r.encode()}};
         d.local_hint(kEntry, "old");
         d.cloud_write(kEntry, hint("theirs"), 1);
         d.still_left = 2;  // the account check and the pull pass, the apply does not
       },
       [](Device& d, const auto& result) {
         ASSERT_FALSE(result.has_value());
         EXPECT_EQ(std::get<RemoteError>(result.error()), RemoteError::superseded);
         // The cloud is at 2 but its text was not applied, so known must not claim it. The change
         // is then found again by a later cycle.
         EXPECT_EQ(d.known_revision(kEntry), 1u);
         EXPECT_EQ(d.local_text(kEntry), "old");
       }},
  };
  // Each row gets its own Device, so no state carries over. An ASSERT inside a row's lambda leaves
  // only that lambda, so the remaining rows still run, and the trace names the row that failed.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Device d;
    row.arrange(d);
    auto result = d.cycle();
    row.check(d, result);
  }
}

// One way to settle a conflict. The flags shape the cloud side before resolve is called, and
// `check` runs on the state loaded afterwards.
struct Resolution {
  std::string what;
  bool cloud_deletes;  // the other device deleted the entry instead of changing it
  bool forget_remote;  // the conflict's cloud side is null
  local::Choice choice;
  std::function<void(Device&)> check;
};

// A conflict on kEntry (changed here to "mine", in the cloud to "theirs" or deleted), resolved.
TEST(EngineResolve, Choices) {
  const std::vector<Resolution> rows = {
      {"live cloud, keep local: stores untouched, the next cycle pushes it on the cloud revision", false, false,
       local::Choice::local,
       [](Device& d) {
         EXPECT_EQ(d.local_text(kEntry), "mine");
         ASSERT_TRUE(d.cycle().has_value());
         EXPECT_EQ(d.cloud(kEntry)->content, hint("mine"));
         // "old" was revision 1 and "theirs" 2, so "mine" pushed on top of that is 3.
         EXPECT_EQ(d.cloud(kEntry)->revision, 3u);
       }},
      {"live cloud, take incoming: the cloud's entry replaces the local one", false, false, local::Choice::incoming,
       [](Device& d) {
         EXPECT_EQ(d.local_text(kEntry), "theirs");
         ASSERT_TRUE(d.cycle().has_value());
         EXPECT_EQ(d.cloud(kEntry)->revision, 2u) << "nothing to push";
       }},
      {"deleted cloud, take incoming: the local entry goes", true, false, local::Choice::incoming,
       [](Device& d) { EXPECT_EQ(d.local_text(kEntry), std::nullopt); }},
      {"no cloud side, take incoming: the local entry goes", false, true, local::Choice::incoming,
       [](Device& d) { EXPECT_EQ(d.local_text(kEntry), std::nullopt); }},
      {"deleted cloud, keep local: the entry moves to a new id and is pushed as a new record", true, false,
       local::Choice::local,
       [](Device& d) {
         EXPECT_EQ(d.local_text(kEntry), std::nullopt);
         ASSERT_EQ(d.stores->held.vocabulary.hints.size(), 1u);
         EXPECT_EQ(d.stores->held.vocabulary.hints[0].text, "mine");
         const auto moved = *d.stores->held.vocabulary.hints[0].id;
         auto local = d.service->read_state().value();
         EXPECT_TRUE(local.receipts.empty());
         ASSERT_TRUE(d.cycle().has_value());
         EXPECT_EQ(d.cloud(moved)->content, hint("mine"));
         // The record under the old id stays deleted. Only the new id carries the text, so other
         // devices that saw the deletion are not contradicted.
         EXPECT_TRUE(d.cloud(kEntry)->deleted());
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Device d;
    d.cloud_write(kEntry, hint("old"), 0);
    d.local_hint(kEntry, "old");
    // Both sides hold "old", so this cycle only makes revision 1 known. It is the common base that
    // lets the next cycle see two separate changes.
    ASSERT_TRUE(d.cycle().has_value());
    d.local_hint(kEntry, "mine");
    d.cloud_write(kEntry, row.cloud_deletes ? std::nullopt : wire::Content(hint("theirs")), 1);
    ASSERT_TRUE(d.cycle().has_value());
    ASSERT_EQ(d.state.conflicts.size(), 1u);
    if (row.forget_remote) d.state.conflicts[0].remote.reset();
    // resolve loads the state from the file, so the conflict held in memory has to be written
    // first, and the result is loaded back below for the cycles that the checks run.
    ASSERT_TRUE(d.engine->save(kAccount, d.state).has_value());
    const auto revision = d.service->read_state().value().local_revision;

    ASSERT_TRUE(d.engine->resolve(kAccount, kEntry, row.choice).has_value());
    d.state = d.engine->load(kAccount).value();
    EXPECT_TRUE(d.state.conflicts.empty());
    // Only keeping the local side against a live cloud record leaves the stores untouched. Taking
    // the incoming side writes or removes the entry, and a deleted cloud record with the local
    // side kept moves it to a new id; each is one local revision.
    const bool changed = row.choice == local::Choice::incoming || row.cloud_deletes;
    EXPECT_EQ(d.service->read_state().value().local_revision, revision + (changed ? 1 : 0));
    row.check(d);
  }
}

TEST(EngineResolve, AnUnknownIdChangesNothing) {
  Device d;
  d.state.conflicts = {{kEntry, Category::dictionary, std::nullopt, std::nullopt}};
  ASSERT_TRUE(d.engine->save(kAccount, d.state).has_value());
  // With the file gone, any save would show by creating it again. load answers a missing file with
  // a fresh state, so resolve still succeeds.
  std::filesystem::remove(d.engine->path(kAccount));
  ASSERT_TRUE(d.engine->resolve(kAccount, base::Uuid::v4(), local::Choice::local).has_value());
  EXPECT_FALSE(std::filesystem::exists(d.engine->path(kAccount))) << "nothing saved";
}

}  // namespace
}  // namespace account_sync::sync

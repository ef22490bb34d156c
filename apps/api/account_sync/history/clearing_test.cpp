/*
 * Runs both kinds of clearing against real documents in a temporary data root and checks what is
 * left on disk. The seeding projects jobs into the catalogue, gives two account documents
 * non-default values and copies rows to the kept file. The full clearing must leave defaults
 * behind, while the cut-off clearing must take whole families by the recording time of their
 * original. A row that cannot be decoded must stop the cut-off clearing before it writes a
 * document.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/api/account_sync/history/device_for_test.h"
#include "apps/api/account_sync/history/operations.h"

namespace account_sync::history {
namespace {

using sync::RemoteError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// One device with the history of two accounts, the catalogue of three jobs (recorded at 1000, 2000
// and 3000) and kept copies; the first account holds every catalogue record as a row, with an edit
// of job 1's original made after every recording.
struct Seeded {
  // The order matters: the edit needs a joined account that already holds its parent as a row, and
  // the copies are kept last so that they include the edit. A failed assertion returns from this
  // function only, not from the test that called it.
  void seed() {
    device_.project({job({.id = 1, .corrections = kFixWorld, .recorded_at_ms = 1000}),
                     job({.id = 2, .recorded_at_ms = 2000}), job({.id = 3, .recorded_at_ms = 3000})});
    for (const auto* account : {&device_.account, &other_}) {
      Device& d = device_;
      auto held = d.history->lock();
      auto lease = d.history->state(*account);
      ASSERT_TRUE(lease.has_value());
      State& s = lease->edit();
      // Each value differs from its default, so a field that the clearing forgets to reset shows
      // up in the comparison. The ids 77 to 80 belong to no seeded job.
      s.epoch = 1;
      s.generation = 2;
      s.enrollment = kEnrollment;
      s.joined = true;
      s.poll_cursor = id_of(77);
      s.catalog_cursor = 9;
      s.hidden.insert(id_of(78));
      s.outbox.push({{"operation_id", "o"}, {"record_id", id_of(79).to_string()}});
      s.eligible.insert(id_of(80));
      ASSERT_TRUE(d.history->save(*account, *lease).has_value());
    }
    const Catalog projected = device_.catalog();
    // Only the first account gets rows; the second keeps an empty set, so it can show that
    // exclusions reach an account without the transcripts.
    device_.edit([&](State& s) {
      for (const auto& [id, value] : projected.records.items()) s.rows.insert(id, value);
    });
    auto edit = device_.history->edit(device_.account, device_.original_of(1), "Later.");
    ASSERT_TRUE(edit.has_value());
    edit_ = *edit;
    ASSERT_TRUE(device_.history->keep_copies(device_.account).has_value());
    {
      auto held = device_.history->lock();
      auto catalogue = device_.history->catalog();
      // Id 1 is the attempt of job 1 and must go with it; id 5 matches no seeded job and must
      // survive every cut-off.
      catalogue->edit().skipped.insert(id_of(1));
      catalogue->edit().skipped.insert(id_of(5));
      ASSERT_TRUE(catalogue->save().has_value());
    }
  }
  // Reads the file itself, past the states the history has cached, so a change that was never
  // written is noticed.
  State state_of(const sync::AccountRef& account) {
    return *history_disk::read<State>(device_.history->path(account));
  }
  history_disk::Rows kept() { return *history_disk::read<history_disk::Rows>(device_.history->root() / "kept.json"); }

  Device device_;
  // Differs in project and user, so its document lies in a folder of its own and the clearing has
  // to find it by walking the accounts folder.
  sync::AccountRef other_{"other-project", "u2"};
  base::Uuid edit_;
};

class HistoryClearing : public ::testing::Test, protected Seeded {
 protected:
  void SetUp() override { seed(); }
};

TEST_F(HistoryClearing, ClearingEverythingLeavesEveryDocumentInItsDefaultState) {
  const base::Uuid device_id = device_.catalog().device;
  const auto epoch = device_.history->source_epoch();
  ASSERT_TRUE(device_.history->clear_local_history().has_value());
  EXPECT_EQ(device_.history->source_epoch(), epoch + 1);
  for (const auto* account : {&device_.account, &other_}) {
    const State s = state_of(*account);
    EXPECT_EQ(s.header(), State{}.header());
    EXPECT_THAT(s.rows.items(), IsEmpty());
    EXPECT_TRUE(s.outbox.empty());
    EXPECT_THAT(s.hidden.items(), IsEmpty());
    EXPECT_THAT(s.eligible.items(), IsEmpty());
    EXPECT_THAT(s.excluded_attempts.items(), IsEmpty());
  }
  // No cached state survives the rewrite.
  {
    // Seeding loaded this state with joined set to true, so a stale cache entry would still say so
    // here.
    auto held = device_.history->lock();
    auto cached = device_.history->state(device_.account);
    EXPECT_FALSE(cached->get().joined);
  }
  const Catalog catalogue = device_.catalog();
  // The records and the skipped attempts are emptied in place; the device id has to stay, because
  // later edits are recorded under it.
  EXPECT_EQ(catalogue.device, device_id);
  EXPECT_THAT(catalogue.records.items(), IsEmpty());
  EXPECT_THAT(catalogue.skipped.items(), IsEmpty());
  EXPECT_THAT(kept().items(), IsEmpty());
  // A projection that read the epoch before is not trusted.
  EXPECT_EQ(device_.history->observe_changes(epoch, {job({.id = 4})}).error(), RemoteError::superseded);
}

TEST(HistoryClearingAlone, WithoutAnyAccountTheCatalogueAndKeptCopiesAreCleared) {
  for (bool before : {false, true}) {
    Device device;
    device.project({job({.id = 1})});
    // With no accounts folder the list of account documents is empty, not an error, and the
    // clearing goes on to the catalogue and the kept copies.
    ASSERT_FALSE(std::filesystem::exists(device.dir / "Accounts"));
    ASSERT_TRUE((before ? device.history->clear_local_before(5000) : device.history->clear_local_history())
                    .has_value());
    EXPECT_THAT(device.catalog().records.items(), IsEmpty()) << before;
  }
}

TEST(HistoryClearingBefore, ClearingBeforeACutOffTakesOlderFamiliesEverywhere) {
  struct Case {
    std::string name;
    std::uint64_t before;
    std::vector<int> jobs_left;  // the jobs whose originals stay
  };
  // Only the original's time counts, and the comparison is strict. At 1500 job 1 (1000) goes with
  // its later edit; at 2000 job 2 stays, since 2000 is not before 2000; at 3001 job 3 (3000) goes
  // too.
  const Case cases[] = {
      {"earlier than every transcript", 500, {1, 2, 3}},
      {"the edit was made later, its family goes", 1500, {2, 3}},
      {"a transcript recorded exactly at the cut-off stays", 2000, {2, 3}},
      {"after every transcript", 3001, {}},
  };
  for (const auto& c : cases) {
    Seeded fixture;
    fixture.seed();
    Device& d = fixture.device_;
    // Looked up before the clearing, since the original can no longer be found in the catalogue
    // once its family is removed.
    const base::Uuid first_root = d.original_of(1);
    std::set<base::Uuid> left;
    for (int j : c.jobs_left) left.insert(d.original_of(j));
    std::set<base::Uuid> gone_attempts;
    for (int j : {1, 2, 3})
      if (std::find(c.jobs_left.begin(), c.jobs_left.end(), j) == c.jobs_left.end()) gone_attempts.insert(id_of(j));

    ASSERT_TRUE(d.history->clear_local_before(c.before).has_value()) << c.name;
    // Reduces rows to their family roots, so a correction or edit left behind without its original
    // would appear as an unexpected root.
    auto roots = [](const history_disk::Rows& rows) {
      std::set<base::Uuid> out;
      for (const auto& [id, value] : rows.items()) out.insert(family_root(*decode(value)));
      return out;
    };
    EXPECT_EQ(roots(d.catalog().records), left) << c.name;
    EXPECT_EQ(roots(fixture.kept()), left) << c.name;
    for (const auto* account : {&d.account, &fixture.other_}) {
      const State s = fixture.state_of(*account);
      EXPECT_FALSE(s.joined) << c.name;
      EXPECT_FALSE(s.enrollment.has_value()) << c.name;
      EXPECT_TRUE(s.outbox.empty()) << c.name;
      EXPECT_THAT(s.eligible.items(), IsEmpty()) << c.name;
      // Attempts are gathered from all documents and excluded in every account, so the second
      // account, which has no rows, must list the same ones.
      EXPECT_EQ(s.excluded_attempts.items(), gone_attempts) << c.name;
      // What the clearing does not touch.
      EXPECT_TRUE(s.hidden.contains(id_of(78))) << c.name;
      EXPECT_EQ(s.poll_cursor, id_of(77)) << c.name;
      EXPECT_EQ(s.catalog_cursor, 9) << c.name;
      // Unlike the full clearing, which puts the epoch back to its default, the cut-off leaves it
      // as it was.
      EXPECT_EQ(s.epoch, 1u) << c.name;
    }
    EXPECT_EQ(roots(fixture.state_of(d.account).rows), left) << c.name;
    EXPECT_EQ(fixture.state_of(d.account).rows.find(fixture.edit_) != nullptr, left.contains(first_root))
        << c.name;
    EXPECT_EQ(d.catalog().skipped.contains(id_of(1)), !gone_attempts.contains(id_of(1))) << c.name;
    EXPECT_TRUE(d.catalog().skipped.contains(id_of(5))) << c.name;
  }
}

TEST_F(HistoryClearing, ARowThatDoesNotDecodeStopsTheCutOffBeforeAnyChange) {
  {
    auto held = device_.history->lock();
    auto catalogue = device_.history->catalog();
    // Goes into the catalogue, whose rows are decoded before those of the kept copies and the
    // accounts.
    catalogue->edit().records.insert(id_of(90), {{"not", "a record"}});
    ASSERT_TRUE(catalogue->save().has_value());
  }
  EXPECT_EQ(device_.history->clear_local_before(5000).error(), RemoteError::invalid_response);
  EXPECT_TRUE(state_of(device_.account).joined);
  // The four projected records and the undecodable one: nothing was removed, although 5000 lies
  // after every recording.
  EXPECT_THAT(device_.catalog().records.items(), SizeIs(5));
  // Clearing everything is not bothered by it.
  ASSERT_TRUE(device_.history->clear_local_history().has_value());
  // The full clearing drops catalogue records without decoding them, so it can remove a row that
  // stops the cut-off.
  EXPECT_THAT(device_.catalog().records.items(), IsEmpty());
}

}  // namespace
}  // namespace account_sync::history

/*
 * Feeds cloud pages to a device's history and checks the rows, hidden families, cursors and errors
 * that result. The fixture tests queue pages on a scripted remote over a fake cloud and call
 * restore directly. The last test instead enrols two devices on one cloud and lets whole sync
 * passes carry transcripts, edits and deletions between them, so its steps build on each other and
 * their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/api/account_sync/history/device_for_test.h"

namespace account_sync::history {
namespace {

using history_wire::HistoryMode;
using sync::RemoteError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

wire::Record transcript_record(const base::Uuid& id, history_wire::Transcript t) {
  return wire::Record{id, id_of(4444), wire::Category::transcripts, 1, wire::Data{std::move(t)}};
}
wire::Record original(const base::Uuid& id, int attempt) {
  return transcript_record(id, {history_wire::Original{id_of(attempt), 1, "en", {}, {"openai", "whisper-1"}}, "raw"});
}
// The root serves as both original and parent, so `family_root` gives `root` for this edit.
wire::Record edit_of(const base::Uuid& id, const base::Uuid& root) {
  return transcript_record(id, {history_wire::Derived{"edited", root, root, 2}, "edited"});
}
// The missing content makes it a deletion marker; revision 2 puts it after the live records, which
// have 1.
wire::Record marker(const base::Uuid& id) { return wire::Record{id, id_of(4444), wire::Category::transcripts, 2, {}}; }

// Keeps the order of the page, so ElementsAre checks the order as well as the members.
std::vector<base::Uuid> ids(const std::vector<json::Value>& records) {
  std::vector<base::Uuid> out;
  for (const auto& r : records) out.push_back(*base::Uuid::parse(r.at("id").get<std::string>()));
  return out;
}

class HistoryRestore : public ::testing::Test {
 protected:
  // Without an enrolled account in the cloud, restore ends in permission_denied, as the last check
  // of UntrustedPagesChangeNothing shows.
  void SetUp() override { enrol(cloud_); }
  RemoteResult<Page> restore(std::optional<base::Uuid> after = std::nullopt) {
    return device_.history->restore(device_.account, remote_, device_.still, after);
  }
  testing::RemoteFake cloud_{"u1"};
  // Built from `cloud_`, which must therefore be declared before it.
  Scripted remote_{cloud_};
  Device device_;
};

// Starts with rows 5 and 30. Edit 10 is merged first, then the marker for 20 hides that root and
// removes both 5 and 10; 30 is written again and 40 is new. Rows 30 and 40 remain, and the
// returned page drops 10 because its row is gone.
TEST_F(HistoryRestore, MergesAPageAndDeletionMarkersTakeTheirFamilies) {
  const base::Uuid root = id_of(20);
  device_.edit([&](State& s) {
    s.rows.insert(id_of(5), edit_of(id_of(5), root).encode());  // an edit of the family held already
    s.rows.insert(id_of(30), original(id_of(30), 3).encode());
  });
  // The edit comes before its root's deletion marker in id order; the held original comes again.
  remote_.pages.push_back({{edit_of(id_of(10), root), marker(root), original(id_of(30), 3), original(id_of(40), 4)},
                           std::nullopt});
  auto page = restore();
  ASSERT_TRUE(page.has_value());
  EXPECT_THAT(ids(page->records), ElementsAre(id_of(30), id_of(40)));
  EXPECT_FALSE(page->next.has_value());
  const State s = device_.state();
  EXPECT_THAT(s.hidden.items(), ElementsAre(root));
  EXPECT_EQ(s.rows.find(id_of(5)), nullptr);
  EXPECT_EQ(s.rows.find(id_of(10)), nullptr);
  EXPECT_THAT(s.rows.items(), SizeIs(2));

  // A later page with an edit of the hidden family skips it.
  remote_.pages.push_back({{edit_of(id_of(11), root)}, std::nullopt});
  // The hidden root was saved with the state by the first call, so it also covers pages that carry
  // no marker.
  EXPECT_THAT(restore()->records, IsEmpty());
  EXPECT_EQ(device_.state().rows.find(id_of(11)), nullptr);
}

// The caller carries the position: `next` of one page is passed as `after` of the following one.
// Only `History::run` stores it as `poll_cursor`, so paging by hand leaves the background pass
// where it was.
TEST_F(HistoryRestore, FullPageNamesItsLastRecordAndTheNextPageEnds) {
  std::vector<wire::Record> five;
  for (int n = 1; n <= 5; ++n) five.push_back(original(id_of(n), n));
  remote_.pages.push_back({five, id_of(5)});
  auto page = restore();
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->next, id_of(5));
  auto rest = restore(page->next);
  ASSERT_TRUE(rest.has_value());
  EXPECT_THAT(rest->records, IsEmpty());
  EXPECT_FALSE(rest->next.has_value());
  // The command does not move the sync pass's cursor.
  EXPECT_FALSE(device_.state().poll_cursor.has_value());
}

// A refused page must leave no partial merge. In the dictionary case original 1 is merged before
// the wrong category is met, but the return comes before the save, and no row may remain.
TEST_F(HistoryRestore, UntrustedPagesChangeNothing) {
  struct Case {
    std::string name;
    std::function<void(testing::RemoteFake&, Scripted&)> arrange;
    RemoteError error;
  };
  auto set_account = [](testing::RemoteFake& cloud, const char* key, json::Value value) {
    auto account = *cloud.document(cloud.names().account());
    account[key] = std::move(value);
    cloud.put(cloud.names().account(), account);
  };
  const Case cases[] = {
      {"account not active", [&](auto& cloud, auto&) { set_account(cloud, "account_state", "deleting"); },
       RemoteError::permission_denied},
      {"account changed while the page was read",
       [&](auto& cloud, auto& remote) {
         // Runs between the two account reads of `restore_page`, so the second differs from the
         // first although both succeed.
         remote.on_page = [&cloud, &set_account] { set_account(cloud, "account_epoch", std::uint64_t{2}); };
       },
       RemoteError::permission_denied},
      {"a record of another category",
       [](auto&, auto& remote) {
         remote.pages.push_back({{original(id_of(1), 1),
                                  wire::Record{id_of(2), id_of(4444), wire::Category::dictionary, 1,
                                               wire::Data{wire::Entry{wire::Entry::Kind::hint, true, "word", ""}}}},
                                 std::nullopt});
       },
       RemoteError::invalid_response},
      {"remote failure", [](auto& cloud, auto&) { cloud.fail_next(RemoteError::offline); }, RemoteError::offline},
  };
  // A new cloud and device for each case, so the check for empty rows and a planned failure cannot
  // carry over.
  for (const auto& c : cases) {
    testing::RemoteFake cloud{"u1"};
    enrol(cloud);
    Scripted remote{cloud};
    Device device;
    c.arrange(cloud, remote);
    EXPECT_EQ(device.history->restore(device.account, remote, device.still, std::nullopt).error(), c.error) << c.name;
    EXPECT_THAT(device.state().rows.items(), IsEmpty()) << c.name;
  }
  testing::RemoteFake none{"u1"};
  Scripted remote{none};
  EXPECT_EQ(device_.history->restore(device_.account, remote, device_.still, std::nullopt).error(),
            RemoteError::permission_denied);
}

// Two devices of one account on one cloud: A enrols with its existing transcripts, B adopts that
// enrolment for later dictations only; restores, edits and deletions cross between them, and a
// newer transcripts reset unjoins both.
TEST(HistoryTwoDevices, TranscriptsEditsAndDeletionsCrossBetweenDevices) {
  testing::RemoteFake cloud{"u1"};
  Scripted remote_a{cloud};
  Scripted remote_b{cloud};
  Device a;
  Device b;
  // A failed ASSERT in here leaves only the lambda, not the test.
  auto enrol_device = [](Device& d, Scripted& r, HistoryMode mode) {
    auto offer = d.history->preview(d.account, r, d.still, mode);
    ASSERT_TRUE(offer.has_value());
    ASSERT_TRUE(d.history->confirm(d.account, r, d.still, offer->id, kTrust).has_value());
  };
  // The correction changes job 1, which gives an original and a corrected record; job 2 gives only
  // an original. That makes the 3 uploads expected below.
  a.project({job({.id = 1, .corrections = kFixWorld}), job({.id = 2})});
  enrol_device(a, remote_a, HistoryMode::include_existing);
  ASSERT_TRUE(a.run(remote_a).has_value());
  ASSERT_THAT(remote_a.seen, SizeIs(3));

  // Projected before B enrols with `future_only`, so this dictation is excluded and B's first pass
  // uploads nothing.
  b.project({job({.id = 10})});
  const auto revision = (*cloud.account())->consent.revision;
  enrol_device(b, remote_b, HistoryMode::future_only);
  // An unchanged revision shows that B joined A's enrolment without writing a new consent.
  EXPECT_EQ((*cloud.account())->consent.revision, revision);
  EXPECT_EQ(b.state().enrollment, a.state().enrollment);

  // A's transcripts reach B through the restore step; B's older dictation stays home.
  ASSERT_TRUE(b.run(remote_b).has_value());
  EXPECT_THAT(remote_b.seen, IsEmpty());
  const State b_state = b.state();
  EXPECT_EQ(b_state.rows.to_json(), a.state().rows.to_json());

  // An edit made on B reaches A.
  const base::Uuid original = a.original_of(1);
  auto edit = b.history->edit(b.account, original, "Edited on B.");
  ASSERT_TRUE(edit.has_value());
  // B must run first: its pass sends the edit, and A's pass then fetches it.
  ASSERT_TRUE(b.run(remote_b).has_value());
  ASSERT_TRUE(a.run(remote_a).has_value());
  ASSERT_NE(a.state().rows.find(*edit), nullptr);
  EXPECT_EQ(a.state().rows.find(*edit)->at("content").at("data").at("text"), "Edited on B.");

  // A family deleted on A is marked deleted in the cloud and hidden on B.
  ASSERT_TRUE(a.history->remove(a.account, original).has_value());
  ASSERT_TRUE(a.run(remote_a).has_value());
  EXPECT_EQ(cloud.document(cloud.names().child("families", original))->at("deleted"), true);
  ASSERT_TRUE(b.run(remote_b).has_value());
  // B held four rows: job 1's original, its corrected text and the edit, plus job 2's original.
  // The marker takes the first three.
  const State after = b.state();
  EXPECT_TRUE(after.hidden.contains(original));
  EXPECT_THAT(after.rows.items(), SizeIs(1));  // job 2's original
  EXPECT_EQ(after.rows.find(*edit), nullptr);

  // A reset of the account's transcripts moves the toggle's generation on and records it: both
  // devices unjoin and clear their rows.
  auto account = *cloud.document(cloud.names().account());
  // Must exceed the generation the devices hold: `send` clears the rows only for a higher reset
  // generation, while another mismatch ends the enrolment but keeps them.
  const std::uint64_t reset = a.state().generation + 1;
  account["resets"] = {{"transcripts", {{"generation", reset}}}};
  account["consent"]["transcripts"]["generation"] = reset;
  cloud.put(cloud.names().account(), account);
  for (auto* d : {&a, &b}) {
    // The pass still succeeds: `send` saves the unjoined state, and `run` then returns before it
    // fetches a page.
    ASSERT_TRUE(d->run(d == &a ? remote_a : remote_b).has_value());
    EXPECT_FALSE(d->state().joined);
    EXPECT_THAT(d->state().rows.items(), IsEmpty());
  }
}

}  // namespace
}  // namespace account_sync::history

/*
 * Drives edits, deletions, copy keeping and paging through a test device, then reads the device's
 * State back to see what moved. An accepted edit or deletion shows at once in the rows and also as
 * an operation at the end of the outbox, so the tests look at both, and the order of calls fixes
 * the outbox index they decode. The last test goes one step further and runs passes against a fake
 * cloud, where the queued operations are committed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/api/account_sync/history/device_for_test.h"

namespace account_sync::history {
namespace {

using sync::RemoteError;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A joined device whose account holds the family of job 1 (original, corrected) as restored rows.
class HistoryEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.join(kEnrollment);
    device_.project({job({.id = 1, .corrections = kFixWorld})});
    const Catalog catalogue = device_.catalog();
    // The two ids are told apart by content, not by position: original() is non-null for the
    // uncorrected transcript and null for the corrected one.
    for (const auto& [id, value] : catalogue.records.items()) {
      const auto record = decode(value);
      ASSERT_TRUE(record.has_value());
      (std::get<history_wire::Transcript>(record->content->value).original() ? original_ : corrected_) = id;
    }
    device_.edit([&](State& s) {
      // As another device committed them: revision 2, and not this device's.
      for (const auto& [id, value] : catalogue.records.items()) {
        // A copy, so the catalogue's record stays as it is. The revision 2 and origin 4444 set
        // here turn up again in the deletion test, where they show that the operation was built
        // from the row.
        json::Value row = value;
        row["revision"] = 2;
        row["origin_device_id"] = id_of(4444).to_string();
        s.rows.insert(id, row);
      }
    });
  }

  // EXPECT_GT records a failure but does not return, so callers assert the outbox size before they
  // ask for an index.
  wire::Operation queued(std::size_t n) {
    const State s = device_.state();
    EXPECT_GT(s.outbox.size(), n);
    return *wire::Operation::decode(s.outbox.items()[n]);
  }
  // The id must name a row that decodes. The decoded record is parked in rows_, so the returned
  // reference stays good after the call.
  const history_wire::Transcript& transcript(const State& s, const base::Uuid& id) {
    rows_.push_back(*decode(*s.rows.find(id)));
    return std::get<history_wire::Transcript>(rows_.back().content->value);
  }

  Device device_;
  base::Uuid original_;
  base::Uuid corrected_;
  // A deque because push_back leaves references to its earlier elements valid; a vector could
  // reallocate under a transcript that is still in use.
  std::deque<wire::Record> rows_;
};

TEST_F(HistoryEdits, EditsHangBelowTheirParentAndKeepTheFamilyRoot) {
  device_.clock->set_unix_ms(77'000);
  auto first = device_.history->edit(device_.account, original_, "First edit.");
  ASSERT_TRUE(first.has_value());
  auto second = device_.history->edit(device_.account, *first, "Second edit.");
  ASSERT_TRUE(second.has_value());
  auto of_derived = device_.history->edit(device_.account, corrected_, "Third.");
  ASSERT_TRUE(of_derived.has_value());

  const State s = device_.state();
  // The parents differ but the root does not: the second edit hangs under the first and the third
  // under the corrected row, yet all three must carry original_ as original_record_id.
  const struct {
    base::Uuid id;
    base::Uuid parent;
  } expected[] = {{*first, original_}, {*second, *first}, {*of_derived, corrected_}};
  for (const auto& e : expected) {
    const auto& t = transcript(s, e.id);
    ASSERT_NE(t.derived(), nullptr);
    EXPECT_EQ(t.derived()->kind, "edited");
    EXPECT_EQ(t.derived()->original_record_id, original_);
    EXPECT_EQ(t.derived()->parent_record_id, e.parent);
    EXPECT_EQ(t.derived()->created_at_ms, 77'000u);
  }
  ASSERT_THAT(s.outbox.items(), SizeIs(3));
  // Operations queue in call order, so index 1 is the second edit.
  const wire::Operation op = queued(1);
  const Catalog catalogue = device_.catalog();
  EXPECT_EQ(op.record_id, *second);
  EXPECT_EQ(op.origin_device_id, catalogue.device);
  EXPECT_EQ(op.device_id, catalogue.device);
  // An edit is a new record with no earlier revision to build on, hence 0; deleting a committed
  // row sends that row's revision instead.
  EXPECT_EQ(op.base_revision, 0u);
  EXPECT_EQ(op.history_enrollment_id, kEnrollment);
  EXPECT_EQ(op.content, decode(*s.rows.find(*second))->content);
  // Edits belong to the account, not to this device's projection.
  EXPECT_EQ(catalogue.records.find(*first), nullptr);
  // The account now holds five rows, two from SetUp and three edits. The expected 4 are those
  // below the root.
  EXPECT_EQ(s.rows.family(original_).size(), 4u);
}

TEST_F(HistoryEdits, RefusedEditsAndDeletionsChangeNothing) {
  // Gives the busy case its waiting operation for corrected_. It is pushed before the snapshot is
  // taken, so it counts as part of the unchanged state.
  device_.edit([&](State& s) { s.outbox.push({{"operation_id", "o"}, {"record_id", corrected_.to_string()}}); });
  struct Case {
    std::string name;
    std::function<sync::RemoteResult<void>(History&, const sync::AccountRef&)> call;
    RemoteError error;
  };
  // Captures by value, since the returned call runs after parent and text have gone. The new
  // record's id is dropped so that edits and deletions fit one signature.
  auto editing = [](base::Uuid parent, std::string text) {
    return [=](History& h, const sync::AccountRef& a) -> sync::RemoteResult<void> {
      auto r = h.edit(a, parent, text);
      if (!r) return std::unexpected(r.error());
      return {};
    };
  };
  auto removing = [](base::Uuid id) {
    return [=](History& h, const sync::AccountRef& a) { return h.remove(a, id); };
  };
  // The U+0000 text passes its length 3 explicitly; built from the literal alone, the string would
  // end at the zero and hold just "a".
  const Case cases[] = {
      {"edit of a row that is not there", editing(id_of(404), "x"), RemoteError::invalid_response},
      {"edit over the character limit", editing(original_, std::string(131073, 'a')), RemoteError::invalid_response},
      {"edit holding U+0000", editing(original_, std::string("a\0b", 3)), RemoteError::invalid_response},
      {"deletion of a row that is not there", removing(id_of(404)), RemoteError::invalid_response},
      {"deletion while the record's operation waits", removing(corrected_), RemoteError::busy},
  };
  const State before = device_.state();
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(*device_.history, device_.account).error(), c.error) << c.name;
    const State after = device_.state();
    EXPECT_EQ(after.outbox.to_json(), before.outbox.to_json()) << c.name;
    EXPECT_EQ(after.rows.to_json(), before.rows.to_json()) << c.name;
    EXPECT_EQ(after.hidden.to_json(), before.hidden.to_json()) << c.name;
  }
  // Comes after the table, whose cases need a joined device. Both calls use original_, which a
  // joined device may edit and delete, so the refusal comes from the flag alone.
  device_.edit([](State& s) { s.joined = false; });
  EXPECT_EQ(editing(original_, "x")(*device_.history, device_.account).error(), RemoteError::permission_denied);
  EXPECT_EQ(removing(original_)(*device_.history, device_.account).error(), RemoteError::permission_denied);
}

TEST_F(HistoryEdits, DeletingARootTakesItsFamilyAndQueuesTheDeletion) {
  auto edit = device_.history->edit(device_.account, corrected_, "Mine.");
  ASSERT_TRUE(edit.has_value());
  // The edit's upload still waits; deleting its family root is allowed all the same.
  ASSERT_TRUE(device_.history->remove(device_.account, original_).has_value());
  const State s = device_.state();
  // The original, the corrected row and the new edit all go, but a single deletion is queued and a
  // single id hidden: the root stands for its family.
  EXPECT_THAT(s.rows.items(), IsEmpty());
  EXPECT_THAT(s.hidden.items(), ElementsAre(original_));
  ASSERT_THAT(s.outbox.items(), SizeIs(2));
  const wire::Operation deletion = queued(1);
  EXPECT_TRUE(deletion.deletes());
  EXPECT_EQ(deletion.record_id, original_);
  EXPECT_EQ(deletion.base_revision, 2u);
  EXPECT_EQ(deletion.origin_device_id, id_of(4444));
  EXPECT_EQ(s.outbox.items()[1].at("content"), (json::Value{{"state", "deleted"}}));
  // The row is gone, so a second deletion is refused as unknown and not as busy, although the
  // first one still waits in the outbox.
  EXPECT_EQ(device_.history->remove(device_.account, original_).error(), RemoteError::invalid_response);
}

TEST_F(HistoryEdits, DeletingADerivedRowLeavesTheEditsBelowIt) {
  auto edit = device_.history->edit(device_.account, corrected_, "Mine.");
  ASSERT_TRUE(edit.has_value());
  // Let the edit's upload go, as a committed pass would.
  device_.edit([](State& s) { s.outbox.pop(); });
  ASSERT_TRUE(device_.history->remove(device_.account, corrected_).has_value());
  const State s = device_.state();
  EXPECT_EQ(s.rows.find(corrected_), nullptr);
  // The edit outlives its parent, so a row's parent_record_id may name a row that is no longer
  // there.
  EXPECT_NE(s.rows.find(*edit), nullptr);
  EXPECT_NE(s.rows.find(original_), nullptr);
}

TEST_F(HistoryEdits, CopiesAreCountedKeptAndRemoved) {
  auto edit = device_.history->edit(device_.account, original_, "Mine.");
  ASSERT_TRUE(edit.has_value());
  device_.edit([&](State& s) {
    // A deleted row, to show that such rows are neither counted nor kept.
    s.rows.insert(id_of(50), {{"id", id_of(50).to_string()}, {"content", {{"state", "deleted"}}}});
    s.preview = Preview{};
  });
  // The 3 are the live rows (original, corrected, edit) without the deleted one; the 1 agrees with
  // the one upload in the outbox.
  EXPECT_EQ(device_.history->copies(device_.account), (History::Copies{3, 1}));

  // Keeping twice must leave the same three copies, not six.
  for (int twice = 0; twice < 2; ++twice) ASSERT_TRUE(device_.history->keep_copies(device_.account).has_value());
  const auto kept = *history_disk::read<history_disk::Rows>(device_.history->root() / "kept.json");
  EXPECT_THAT(kept.items(), SizeIs(3));
  EXPECT_EQ(kept.find(id_of(50)), nullptr);
  // Without an account the page comes from the kept copies.
  auto page = device_.history->local_page(std::nullopt, std::nullopt);
  ASSERT_TRUE(page.has_value());
  EXPECT_THAT(page->records, SizeIs(3));

  ASSERT_TRUE(device_.history->remove_copies(device_.account).has_value());
  EXPECT_TRUE(device_.history->suspended(device_.account));
  const State s = device_.state();
  EXPECT_FALSE(s.joined);
  EXPECT_FALSE(s.preview.has_value());
  // The enrolment and the queued upload survive, as they do after a detach; a fence would drop
  // both.
  EXPECT_EQ(s.enrollment, kEnrollment);
  EXPECT_THAT(s.outbox.items(), SizeIs(1));
  // Only the row the queued upload names stays.
  ASSERT_THAT(s.rows.items(), SizeIs(1));
  EXPECT_NE(s.rows.find(*edit), nullptr);
  // The kept copies outlive the account's rows.
  EXPECT_THAT(history_disk::read<history_disk::Rows>(device_.history->root() / "kept.json")->items(), SizeIs(3));
}

TEST(HistoryLocalPage, PagesOfTwentyLiveRowsWithoutGapsOrRepeats) {
  Device device;
  EXPECT_THAT(device.history->local_page(std::nullopt, std::nullopt)->records, IsEmpty());
  device.edit([](State& s) {
    // Row 3 is deleted, so the first page has to reach row 21 to gather 20 live rows, and rows 22
    // to 40 make up the remaining 19.
    for (int n = 1; n <= 40; ++n)
      s.rows.insert(id_of(n), {{"id", id_of(n).to_string()}, {"content", {{"state", n == 3 ? "deleted" : "live"}}}});
  });
  std::vector<json::Value> seen;
  std::optional<base::Uuid> after;
  std::vector<std::optional<base::Uuid>> nexts;
  do {
    // The cursor is exclusive: next is the id of the last row handed out, and the following page
    // starts after it.
    auto page = device.history->local_page(device.account, after);
    ASSERT_TRUE(page.has_value());
    seen.insert(seen.end(), page->records.begin(), page->records.end());
    nexts.push_back(page->next);
    after = page->next;
  } while (after);
  // 39 live rows: 20, then 19 without a next.
  EXPECT_THAT(nexts, ElementsAre(std::optional(id_of(21)), std::nullopt));
  ASSERT_THAT(seen, SizeIs(39));
  // Strictly rising ids rule out repeats, and together with the count of 39 they rule out gaps.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1]["id"], seen[i]["id"]);

  // Exactly 20: the next page is empty.
  Device twenty;
  twenty.edit([](State& s) {
    for (int n = 1; n <= 20; ++n) s.rows.insert(id_of(n), {{"id", id_of(n).to_string()}, {"content", {{"state", "live"}}}});
  });
  auto full = twenty.history->local_page(twenty.account, std::nullopt);
  // A full page names a next even when nothing follows, so a caller must accept an empty last
  // page.
  ASSERT_EQ(full->next, id_of(20));
  auto rest = twenty.history->local_page(twenty.account, full->next);
  EXPECT_THAT(rest->records, IsEmpty());
  EXPECT_FALSE(rest->next.has_value());
}

// An edit and a deletion made here reach the cloud with the next pass; an edit whose family was
// deleted meanwhile is committed but does not come back into the rows.
TEST_F(HistoryEdits, TheNextPassCommitsEditsAndDeletions) {
  testing::RemoteFake cloud{"u1"};
  enrol(cloud);
  Scripted remote{cloud};
  // The family starts in the cloud as this device's upload.
  device_.edit([&](State& s) {
    // With the restored rows gone, the pass has to upload the family itself. The root alone is
    // made eligible, yet two rows come back, so the corrected one follows its original.
    s.rows.clear();
    s.eligible.insert(original_);
  });
  ASSERT_TRUE(device_.run(remote).has_value());
  ASSERT_THAT(device_.state().rows.items(), SizeIs(2));

  auto edit = device_.history->edit(device_.account, corrected_, "Mine.");
  ASSERT_TRUE(edit.has_value());
  ASSERT_TRUE(device_.history->remove(device_.account, original_).has_value());
  ASSERT_TRUE(device_.run(remote).has_value());
  const State s = device_.state();
  EXPECT_TRUE(s.outbox.empty());
  EXPECT_THAT(s.rows.items(), IsEmpty());
  // Two uploads from the first pass, then the edit and the deletion from the second.
  EXPECT_EQ(remote.seen.size(), 4u);
  const auto family = cloud.document(cloud.names().child("families", original_));
  ASSERT_TRUE(family.has_value());
  EXPECT_EQ(family->at("deleted"), true);
}

}  // namespace
}  // namespace account_sync::history

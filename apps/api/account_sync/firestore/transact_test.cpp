// The commit transaction against the stand-in: what one attempt reads and writes, the retries,
// two devices racing for one record, replays and the family clean-up after a transcript deletion.
#include <latch>
#include <thread>

#include "apps/api/account_sync/testing/remote_fixture.h"

namespace account_sync::firestore {
namespace {

using testing::derived_data;
using testing::hint_data;
using testing::original_data;
using testing::RemoteFixture;
using testing::test_id;

using sync::RemoteError;

// Collects the request bodies in the order they were sent, so back() is the latest one. A body
// that is not valid JSON fails through value().
std::vector<json::Value> bodies(const testing::FirestoreStandIn& standin, std::string_view suffix) {
  std::vector<json::Value> out;
  for (const auto& r : standin.requests())
    if (std::string_view(r.path).ends_with(suffix)) out.push_back(base::json::parse_value(r.body).value());
  return out;
}

// Turns a result into one word, so that a failed comparison shows what happened. A rejection
// carries the number of its refusal, and an error its JSON name.
std::string outcome(const sync::RemoteResult<wire::Decision>& r) {
  if (!r.has_value()) return std::string(sync::error_name(r.error()));
  if (std::holds_alternative<wire::Committed>(*r)) return "committed";
  if (std::holds_alternative<wire::Stale>(*r)) return "stale";
  return "rejected " + std::to_string(static_cast<int>(std::get<wire::Rejected>(*r).refusal));
}

TEST(FirestoreCommit, AnotherUidSendsNothing) {
  RemoteFixture f;
  auto op = f.operation(wire::Category::dictionary, test_id(1), hint_data("a"));
  op.uid = "u2";
  auto r = f.remote()->commit(op);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<wire::Rejected>(*r).refusal, wire::Refusal::WrongUser);
  // Not even the batch read is sent: the uid is compared before the first attempt.
  EXPECT_TRUE(f.standin.requests().empty());
}

// The first commit creates the record at revision 1; the second is based on it and must send
// exactly the expected writes.
TEST(FirestoreCommit, NewRecordThenAnUpdate) {
  RemoteFixture f;
  f.joined();
  auto remote = f.remote();
  // The id comes from the setting key, so both operations address the same record.
  const auto id = wire::setting_id(wire::SettingKey::theme);
  auto first = f.operation(wire::Category::settings, id,
                           wire::Data{wire::Setting{wire::SettingKey::theme, std::string("dark")}});
  auto r = remote->commit(first);
  ASSERT_EQ(outcome(r), "committed");
  EXPECT_EQ(std::get<wire::Committed>(*r).record, first.record(1));

  // Has to be taken before the second commit, which gives the record a new update time. The
  // expected precondition carries the old one.
  const auto before = f.standin.document(f.names().child("records", id));
  auto second = f.operation(wire::Category::settings, id,
                            wire::Data{wire::Setting{wire::SettingKey::theme, std::string("light")}}, 1, 2);
  ASSERT_EQ(outcome(remote->commit(second)), "committed");
  // The account can be read afterwards, because the commit verifies it without writing and its
  // update time stays the same.
  const auto account = f.standin.document(f.names().account());
  const json::Value body = bodies(f.standin, ":commit").back();
  // The record exists and is guarded by its update time, the receipt is new and must not exist,
  // and the account is only verified.
  const json::Value expected_writes = json::Value::array(
      {json::Value{
           {"update",
            {{"name", f.names().child("records", id)},
             {"fields", *encode_fields(stored_fields(plan::Stored{second.record(2), second.operation_id, 2}))}}},
           {"currentDocument", {{"updateTime", before->update_time}}}},
       json::Value{{"update",
                    {{"name", f.names().child("receipts", second.operation_id)},
                     {"fields", *encode_fields(json::Value{{"operation", second.encode()}, {"revision", 2}})}}},
                   {"currentDocument", {{"exists", false}}}},
       json::Value{{"verify", f.names().account()}, {"currentDocument", {{"updateTime", account->update_time}}}}});
  // Compares the array as a whole, so the order of the writes is checked too: record, receipt,
  // then the documents that are only verified.
  EXPECT_EQ(body["writes"], expected_writes);
  auto stored = decode_stored(decode_value(
      json::Value{{"mapValue", {{"fields", f.standin.document(f.names().child("records", id))->fields}}}}));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->record, second.record(2));
}

// The repeated operation finds its own receipt in the batch read, so it costs one more read, no
// commit, and answers with revision 1 again.
TEST(FirestoreCommit, ReplayReadsOnlyAndAnswersTheReceiptsRevision) {
  RemoteFixture f;
  f.joined();
  auto remote = f.remote();
  auto op = f.operation(wire::Category::dictionary, test_id(1), hint_data("a"));
  ASSERT_EQ(outcome(remote->commit(op)), "committed");
  const auto commits = f.standin.count(":commit");
  const auto reads = f.standin.count(":batchGet");
  auto again = remote->commit(op);
  ASSERT_EQ(outcome(again), "committed");
  EXPECT_EQ(std::get<wire::Committed>(*again).record, op.record(1));
  EXPECT_EQ(f.standin.count(":commit"), commits);
  EXPECT_EQ(f.standin.count(":batchGet"), reads + 1);
}

// Both operations are based on revision 0 of the same record. The loser either reads after the
// winner's commit or has its own commit refused and reads again; in both cases it sees revision 1
// and is stale.
TEST(FirestoreCommit, TwoClientsOneRecordExactlyOneCommits) {
  // The threads can interleave differently each time, so the race is run several times with a new
  // fixture.
  for (int round = 0; round < 5; ++round) {
    RemoteFixture f;
    f.joined();
    auto a = f.remote();
    auto b = f.remote();
    auto op_a = f.operation(wire::Category::dictionary, test_id(1), hint_data("from a"), 0, 1);
    // The operations have different numbers; with the same one the loser would be answered as a
    // replay instead of stale.
    auto op_b = f.operation(wire::Category::dictionary, test_id(1), hint_data("from b"), 0, 2);
    // Holds both threads until each has started, so that the commits overlap as far as possible.
    std::latch start(2);
    sync::RemoteResult<wire::Decision> ra, rb;
    std::thread ta([&] {
      start.arrive_and_wait();
      ra = a->commit(op_a);
    });
    std::thread tb([&] {
      start.arrive_and_wait();
      rb = b->commit(op_b);
    });
    // The results are written by the threads and may be read only after both have been joined.
    ta.join();
    tb.join();
    std::vector<std::string> outcomes = {outcome(ra), outcome(rb)};
    // Either client may win, so the outcomes are sorted before they are compared.
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"committed", "stale"}));
    const auto& winner = std::holds_alternative<wire::Committed>(*ra) ? op_a : op_b;
    const auto& stale = std::holds_alternative<wire::Stale>(*ra) ? *ra : *rb;
    // The stale answer has to hand back the winner's record, which gives the loser something to
    // merge with.
    EXPECT_EQ(std::get<wire::Stale>(stale).record, winner.record(1));
  }
}

// Three failures leave the fourth attempt to succeed, and four use up every attempt and end as
// busy. Both kinds of conflict, aborted and failed precondition, have to behave alike.
TEST(FirestoreCommit, PreconditionFailuresAreRetriedFourTimesInAll) {
  struct Row {
    int failures;
    bool aborted;
    std::string outcome;
  };
  for (const Row& row :
       {Row{3, false, "committed"}, Row{4, false, "busy"}, Row{3, true, "committed"}, Row{4, true, "busy"}}) {
    RemoteFixture f;
    f.joined();
    f.standin.fail_commits(row.failures, row.aborted);
    // Taken before the commit so that only the reads of this operation are counted.
    const auto reads = f.standin.count(":batchGet");
    auto r = f.remote()->commit(f.operation(wire::Category::dictionary, test_id(1), hint_data("a")));
    EXPECT_EQ(outcome(r), row.outcome) << row.failures;
    // Four reads in each row, since every attempt starts with a new batch read: three failed ones
    // and a success, or four failed ones.
    EXPECT_EQ(f.standin.count(":batchGet") - reads, 4u);
  }
}

TEST(FirestoreCommit, FailedReadsAndAnswers) {
  RemoteFixture f;
  f.joined();
  auto remote = f.remote();
  auto op = f.operation(wire::Category::dictionary, test_id(1), hint_data("a"));
  // Here the batch read itself is answered with 404.
  f.standin.script_next(base::testing::make_reply(404, "{}"));
  EXPECT_EQ(outcome(remote->commit(op)), "permission_denied");
  // Here the batch read succeeds, and its hook queues the 404 for the request that follows, which
  // is the commit.
  f.standin.shape_next([&f](base::testing::Reply&) { f.standin.script_next(base::testing::make_reply(404, "{}")); });
  EXPECT_EQ(outcome(remote->commit(op)), "permission_denied");

  // A document the answer does not mention is not treated as missing; the attempt fails before
  // anything is written.
  f.standin.omit_from_batch(f.names().child("receipts", op.operation_id));
  EXPECT_EQ(outcome(remote->commit(op)), "invalid_response");
  RemoteFixture g;
  g.joined();
  // The account is found but has no update time, so no precondition could be built for it.
  g.standin.found_without_update_time(g.names().account());
  EXPECT_EQ(outcome(g.remote()->commit(op)), "invalid_response");

  // An element that is neither found nor missing is ignored.
  RemoteFixture h;
  h.joined();
  h.standin.shape_next([](base::testing::Reply& reply) {
    auto v = base::json::parse_value(reply.body).value();
    v.push_back(json::Value{{"readTime", "2026-12-15T00:00:00Z"}});
    reply.body = base::json::dump(v);
  });
  EXPECT_EQ(outcome(h.remote()->commit(op)), "committed");
}

// A new original writes two link documents along with its record and receipt: one for the attempt
// and one for the family. With the verified account that makes five writes in one commit.
TEST(FirestoreCommit, OriginalTranscriptWritesItsLinks) {
  RemoteFixture f;
  f.joined();
  const base::Uuid record = test_id(100), attempt = test_id(200);
  auto op = f.operation(wire::Category::transcripts, record, original_data(attempt));
  ASSERT_EQ(outcome(f.remote()->commit(op)), "committed");
  const json::Value writes = bodies(f.standin, ":commit").back()["writes"];
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0]["update"]["name"], f.names().child("records", record));
  EXPECT_EQ(writes[0]["currentDocument"], (json::Value{{"exists", false}}));
  EXPECT_EQ(writes[1]["update"]["name"], f.names().child("receipts", op.operation_id));
  EXPECT_EQ(writes[2]["update"]["name"], f.names().child("attempts", attempt));
  // The attempt was part of the batch read and was missing, so the write requires that it still
  // is.
  EXPECT_EQ(writes[2]["currentDocument"], (json::Value{{"exists", false}}));
  EXPECT_EQ(writes[2]["update"]["fields"], *encode_fields(json::Value{{"original_record_id", record.to_string()}}));
  EXPECT_EQ(writes[3]["update"]["name"], f.names().child("families", record));
  // The family of a new original is not in the read set, so nothing is known to guard it with.
  EXPECT_FALSE(writes[3].contains("currentDocument"));
  EXPECT_EQ(writes[4]["verify"], f.names().account());
  EXPECT_TRUE(writes[4]["currentDocument"].contains("updateTime"));

  // A second record from the same attempt is refused.
  auto twin = f.operation(wire::Category::transcripts, test_id(101), original_data(attempt), 0, 2);
  EXPECT_EQ(outcome(f.remote()->commit(twin)), "rejected " + std::to_string(static_cast<int>(wire::Refusal::Invalid)));
}

// The family has one member of each kind: live still has content, gone is already deleted at
// revision 2, and missing has no document. Only live may cause a write.
TEST(FirestoreCommit, TranscriptDeletionErasesTheFamily) {
  RemoteFixture f;
  f.joined();
  const base::Uuid original = test_id(100), live = test_id(101), gone = test_id(102), missing = test_id(103);
  f.store(wire::Record{original, f.device, wire::Category::transcripts, 1, original_data(test_id(200))});
  f.store(wire::Record{live, f.device, wire::Category::transcripts, 1, derived_data(original, original)});
  f.store(wire::Record{gone, f.device, wire::Category::transcripts, 2, std::nullopt});
  f.standin.put(f.names().child("families", original),
                *encode_fields(json::Value{{"member_ids", {live.to_string(), gone.to_string(), missing.to_string()}},
                                           {"deleted", false}}));
  // Based on revision 1 and without content, which makes it a deletion of the original.
  auto op = f.operation(wire::Category::transcripts, original, std::nullopt, 1);
  ASSERT_EQ(outcome(f.remote()->commit(op)), "committed");
  const auto commits = bodies(f.standin, ":commit");
  ASSERT_EQ(commits.size(), 6u);  // the account, three consent writes, the deletion, one member
  const json::Value& erase = commits.back();
  ASSERT_EQ(erase["writes"].size(), 1u);
  EXPECT_EQ(erase["writes"][0]["update"]["name"], f.names().child("records", live));
  auto stored =
      decode_stored(fields(json::Value{{"fields", f.standin.document(f.names().child("records", live))->fields}}));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->record.deleted());
  // The member was at revision 1, and erasing it counts as one more revision.
  EXPECT_EQ(stored->record.revision, 2u);
  // Still the operation id that was stored with the record: the clean-up does not put the id of
  // the deletion in its place.
  EXPECT_EQ(stored->operation_id, test_id(8000));
  // Skipping a missing member must not create a document for it.
  EXPECT_FALSE(f.standin.document(f.names().child("records", missing)));
  auto family = fields(json::Value{{"fields", f.standin.document(f.names().child("families", original))->fields}});
  EXPECT_EQ(family["deleted"], true);

  // Run again (a replay after a failed clean-up): nothing is left to delete.
  ASSERT_TRUE(f.remote()->erase_family(original).has_value());
  // Live is now deleted as well, so all three members are skipped and the number of commits stays
  // at six.
  EXPECT_EQ(bodies(f.standin, ":commit").size(), 6u);
}

TEST(FirestoreStandInCommit, AllWritesOrNone) {
  RemoteFixture f;
  f.joined();
  auto remote = f.remote();
  const std::string a = f.names().child("records", test_id(1)), b = f.names().child("records", test_id(2));
  f.standin.put(b, json::Value{{"x", {{"integerValue", "1"}}}});
  const json::Value typed = {{"y", {{"stringValue", "kept as sent"}}}};
  auto write = [&](const std::string& name, json::Value pre) {
    return json::Value{{"update", {{"name", name}, {"fields", typed}}}, {"currentDocument", std::move(pre)}};
  };
  struct Row {
    json::Value second_precondition;
    std::optional<CallError> error;
  };
  // The failing rows come first on purpose: each write to a requires that it does not exist, so
  // the row that succeeds and creates it has to be the last.
  const Row rows[] = {
      {json::Value{{"exists", false}}, CallError{CallError::Kind::Aborted, RemoteError::busy}},  // 409 ALREADY_EXISTS
      {json::Value{{"updateTime", "2000-01-01T00:00:00Z"}},
       CallError{CallError::Kind::PreconditionFailed, RemoteError::permission_denied}},
      {json::Value{{"updateTime", f.standin.document(b)->update_time}}, std::nullopt},
  };
  for (const auto& row : rows) {
    // Uses call() directly, because commit() would retry these errors and convert them before the
    // test could see their kind.
    auto done =
        remote->call("POST", f.names().root() + ":commit",
                     json::Value{{"writes", {write(a, {{"exists", false}}), write(b, row.second_precondition)}}});
    if (row.error) {
      ASSERT_FALSE(done.has_value());
      EXPECT_EQ(done.error(), *row.error);
      // The first write is valid on its own, so finding its document would mean that the commit
      // was applied in part.
      EXPECT_FALSE(f.standin.document(a)) << "the first write was applied alone";
    } else {
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(f.standin.document(a)->fields, typed);
      // Writes of one commit share a single update time.
      EXPECT_EQ(f.standin.document(a)->update_time, f.standin.document(b)->update_time);
    }
  }
}

// The 201 ids exceed the limit on family members. None of them has a document, so without the size
// check each would be skipped and the call would succeed.
TEST(FirestoreCommit, OversizedFamilyIsInvalid) {
  RemoteFixture f;
  f.joined();
  json::Value ids = json::Value::array();
  for (int i = 0; i < 201; ++i) ids.push_back(test_id(300 + i).to_string());
  f.standin.put(f.names().child("families", test_id(100)),
                *encode_fields(json::Value{{"member_ids", ids}, {"deleted", true}}));
  EXPECT_EQ(f.remote()->erase_family(test_id(100)).error(), RemoteError::invalid_response);
  // A record without a family document has nothing to clean up, which counts as success.
  EXPECT_TRUE(f.remote()->erase_family(test_id(999)).has_value());
}

}  // namespace
}  // namespace account_sync::firestore

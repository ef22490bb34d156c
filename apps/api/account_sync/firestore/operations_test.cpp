// The account, consent and query operations against the stand-in.
#include "apps/api/account_sync/testing/remote_fixture.h"

namespace account_sync::firestore {
namespace {

using testing::derived_data;
using testing::hint_data;
using testing::original_data;
using testing::RemoteFixture;
using testing::test_id;

using sync::RemoteError;

// The text is built from n, so two records made with the same n compare equal and a test can
// rebuild the one it expects.
wire::Record dictionary_record(int n) {
  return wire::Record{test_id(n), test_id(9000), wire::Category::dictionary, 1, hint_data("word " + std::to_string(n))};
}

// Each row gives the number of queries a record count must cause. 499 fits in one short page, 500
// fills a page and needs a second, empty query, and 499 plus one stray transcript also counts as
// 500. An empty collection still costs one query.
TEST(FirestoreRecords, PagesOfFiveHundred) {
  struct Row {
    int dictionary;
    int transcripts;
    std::size_t queries;
  };
  // A stray transcript the query hands back still counts toward the page.
  const Row rows[] = {{499, 0, 1}, {500, 0, 2}, {499, 1, 2}, {0, 0, 1}};
  for (const auto& row : rows) {
    RemoteFixture f;
    f.joined();
    for (int i = 0; i < row.dictionary; ++i) f.store(dictionary_record(i + 1));
    if (row.transcripts > 0) {
      // The service would filter a transcript out; one that slipped through is appended to the
      // first page's answer.
      const wire::Record stray{test_id(5000), f.device, wire::Category::transcripts, 1, original_data(test_id(6000))};
      f.store(stray);
      const auto name = f.names().child("records", stray.id);
      const auto doc = f.standin.document(name);
      // The hook edits the reply to the next request, which is the first query of records(), so
      // the stray document comes last and its name becomes the cursor.
      f.standin.shape_next([name, doc](base::testing::Reply& reply) {
        auto v = base::json::parse_value(reply.body).value();
        v.push_back(
            json::Value{{"document", {{"name", name}, {"fields", doc->fields}, {"updateTime", doc->update_time}}}});
        reply.body = base::json::dump(v);
      });
    }
    auto records = f.remote()->records();
    ASSERT_TRUE(records.has_value()) << row.dictionary;
    // The stray transcript is counted for paging but must not appear among the returned records.
    EXPECT_EQ(records->size(), static_cast<std::size_t>(row.dictionary));
    EXPECT_EQ(f.standin.count(":runQuery"), row.queries) << row.dictionary << "/" << row.transcripts;
    if (row.dictionary >= 2) {
      EXPECT_EQ((*records)[1], dictionary_record(2));
    }
  }
}

// With exactly 500 records the first page is full, so the second query is sent and its cursor can
// be inspected in the recorded requests.
TEST(FirestoreRecords, SecondQueryStartsAfterTheCursor) {
  RemoteFixture f;
  f.joined();
  for (int i = 0; i < 500; ++i) f.store(dictionary_record(i + 1));
  auto records = f.remote()->records();
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), 500u);
  std::vector<json::Value> queries;
  for (const auto& r : f.standin.requests())
    if (r.path.ends_with(":runQuery")) queries.push_back(base::json::parse_value(r.body).value());
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_FALSE(queries[0]["structuredQuery"].contains("startAt"));
  // The cursor is the full name of record 500, the last in name order, and "before" is false so
  // that this record is not returned again.
  EXPECT_EQ(
      queries[1]["structuredQuery"]["startAt"],
      (json::Value{{"values", {{{"referenceValue", f.names().child("records", test_id(500))}}}}, {"before", false}}));
  EXPECT_EQ(queries[0]["structuredQuery"]["limit"], 500);
}

TEST(FirestoreRecords, MalformedAnswersAreInvalid) {
  RemoteFixture f;
  f.joined();
  for (int i = 0; i < 500; ++i) f.store(dictionary_record(i + 1));
  auto remote = f.remote();
  // A second page that is not an array ends the read with an error, not with the first page alone.
  f.standin.script_next(base::testing::make_reply(200, "{}"));
  EXPECT_EQ(remote->records().error(), RemoteError::invalid_response);
  // The same on the second page: the first page's records are not handed out alone.
  f.standin.shape_next([&f](base::testing::Reply&) { f.standin.script_next(base::testing::make_reply(200, "{}")); });
  EXPECT_EQ(remote->records().error(), RemoteError::invalid_response);
  // The first call stopped after one query and the second after two, which makes three; neither
  // call retried.
  EXPECT_EQ(f.standin.count(":runQuery"), 3u);
  // The record now has a category but lacks the other fields, so it cannot be decoded, and one
  // such record fails the whole read.
  f.standin.put(f.names().child("records", test_id(1)), json::Value{{"category", {{"stringValue", "dictionary"}}}});
  EXPECT_EQ(remote->records().error(), RemoteError::invalid_response);
}

// With 7 transcripts the pages hold 5 and 2. With 5 the first page is full and still names a next
// id, so the second is empty. The second page never names a next one in either case.
TEST(FirestoreHistory, PagesOfFive) {
  for (int total : {7, 5}) {
    RemoteFixture f;
    f.joined();
    for (int i = 0; i < total; ++i)
      f.store(
          wire::Record{test_id(100 + i), f.device, wire::Category::transcripts, 1, original_data(test_id(200 + i))});
    // The dictionary record is there to show that the history query filters by category; it would
    // otherwise take a place in the first page.
    f.store(dictionary_record(1));
    auto remote = f.remote();
    auto first = remote->history_page(std::nullopt);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->records.size(), 5u);
    // Ids start at 100, so the fifth record, the last on the page, is 104.
    EXPECT_EQ(first->next, test_id(104));
    auto second = remote->history_page(first->next);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->records.size(), static_cast<std::size_t>(total - 5));
    EXPECT_FALSE(second->next);
    if (total == 7) {
      EXPECT_EQ(second->records[0].id, test_id(105));
    }
  }
}

// Covers the three states of the family flag: true, false and absent. Only true may turn the
// derived transcript into a deletion.
TEST(FirestoreHistory, DeletedFamilyTurnsDerivedIntoDeletion) {
  struct Row {
    std::optional<bool> deleted;  // none: the family has no "deleted"
    bool comes_back_deleted;
  };
  for (const Row row : {Row{true, true}, Row{false, false}, Row{std::nullopt, false}}) {
    RemoteFixture f;
    f.joined();
    const base::Uuid original = test_id(100);
    f.store(wire::Record{original, f.device, wire::Category::transcripts, 1, original_data(test_id(200))});
    f.store(wire::Record{test_id(101), f.device, wire::Category::transcripts, 2, derived_data(original, original)});
    // A family document is needed in every row, since history_page fails when it cannot read the
    // family of a derived transcript.
    json::Value family = {{"member_ids", {test_id(101).to_string()}}};
    if (row.deleted) family["deleted"] = *row.deleted;
    f.standin.put(f.names().child("families", original), *encode_fields(family));
    auto page = f.remote()->history_page(std::nullopt);
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->records.size(), 2u);
    // The original keeps its content even when the family is marked deleted, because the family is
    // looked up for derived transcripts only.
    EXPECT_FALSE(page->records[0].deleted());
    EXPECT_EQ(page->records[1].deleted(), row.comes_back_deleted);
    // The content is dropped from the answer alone; the stored revision 2 is passed on unchanged.
    EXPECT_EQ(page->records[1].revision, 2u);
    // One lookup for two transcripts: the original causes none.
    EXPECT_EQ(f.standin.count(f.names().child("families", original)), 1u);
  }
}

TEST(FirestoreHistory, MissingFamilyAndMalformedAnswers) {
  RemoteFixture f;
  f.joined();
  // The derived transcript names original 100, but no family document is stored, so the lookup
  // answers not found and the page fails with permission_denied.
  f.store(
      wire::Record{test_id(101), f.device, wire::Category::transcripts, 1, derived_data(test_id(100), test_id(100))});
  auto remote = f.remote();
  EXPECT_EQ(remote->history_page(std::nullopt).error(), RemoteError::permission_denied);
  f.standin.script_next(base::testing::make_reply(200, "{}"));
  EXPECT_EQ(remote->history_page(std::nullopt).error(), RemoteError::invalid_response);
}

// The revision guard of set_consent, checked from both sides: the same revision and one that jumps
// by two are both answered with an empty value and no commit.
TEST(FirestoreConsent, UnchangedRevisionWritesNothing) {
  RemoteFixture f;
  auto remote = f.remote();
  auto account = remote->create_account();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->account_epoch, 1u);
  EXPECT_TRUE(account->active);
  const auto commits = f.standin.count(":commit");
  auto same = remote->set_consent(account->consent);
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(*same);
  // Two changes in a row raise the revision by two, so the result is not the direct successor of
  // the stored consent.
  auto skipping = account->consent.next(wire::Category::settings, true).next(wire::Category::settings, false);
  EXPECT_FALSE(remote->set_consent(skipping).value());
  EXPECT_EQ(f.standin.count(":commit"), commits);

  // The change writes the consent only, under the read's update time.
  auto next = remote->set_consent(account->consent.next(wire::Category::dictionary, true));
  ASSERT_TRUE(next.has_value() && next->has_value());
  EXPECT_TRUE((*next)->consent.dictionary.enabled);
  auto doc = f.standin.document(f.names().account());
  // These fields were not part of the update, so finding them intact shows that the update mask
  // was applied.
  EXPECT_EQ(doc->fields["account_state"]["stringValue"], "active");
  EXPECT_EQ(doc->fields["schema_version"]["integerValue"], "1");
}

TEST(FirestoreConsent, ChangedBetweenReadAndWriteAnswersNothing) {
  RemoteFixture f;
  auto remote = f.remote();
  auto account = remote->create_account().value();
  // The injected failure hits the commit that follows the read, which stands for another device
  // changing the account in between.
  f.standin.fail_commits(1);
  auto r = remote->set_consent(account.consent.next(wire::Category::settings, true));
  // Losing the race is a successful call with an empty value, unlike the missing account below,
  // which is an error.
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  RemoteFixture g;
  EXPECT_EQ(g.remote()->set_consent(wire::Consent::initial("u1").next(wire::Category::settings, true)).error(),
            RemoteError::permission_denied);
}

// The same situation can arrive in two forms. A 409 is returned as busy, while ALREADY_EXISTS
// under status 400 counts as a failed precondition and lets create_account fall through to its
// read.
TEST(FirestoreAccountCreation, ExistingAccountAnswersBusyThenReads) {
  RemoteFixture f;
  auto remote = f.remote();
  ASSERT_TRUE(remote->create_account().has_value());
  // The service answers a second creation 409 ALREADY_EXISTS, which classifies as Aborted first.
  EXPECT_EQ(remote->create_account().error(), RemoteError::busy);
  auto found = remote->account();
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->consent, wire::Consent::initial("u1"));
  // Answered ALREADY_EXISTS under another status, the creation reads the stored account.
  f.standin.script_next(base::testing::make_reply(400, R"({"error":{"status":"ALREADY_EXISTS"}})"));
  auto again = remote->create_account();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->consent, wire::Consent::initial("u1"));
}

}  // namespace
}  // namespace account_sync::firestore

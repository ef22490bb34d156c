/*
 * Runs the history service on real files in temporary folders, and checks its naming, tickets and
 * enrolment matching without any document. The projection tests feed jobs in through
 * `observe_changes` (just the listed jobs) or `observe_at` (the whole store), then read the
 * catalogue back from disk to see which records exist and how they refer to each other. Epoch 0 in
 * these calls is the value a new service starts with.
 */
#include "apps/api/account_sync/history/history.h"
#include "apps/api/account_sync/history/finished_jobs_for_test.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace account_sync::history {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
namespace disk = history_disk;

class HistoryProjection : public ::testing::Test {
 protected:
  // Must stay the first member: the two below build their paths from it, and members are
  // initialised in the order they are declared and destroyed in reverse.
  base::testing::TempDir dir_;
  std::shared_ptr<History> history_ =
      History::open_with_accounts(dir_ / "State" / "account-history", dir_ / "Accounts");
  std::filesystem::path catalog_path_ = dir_ / "State" / "account-history" / "catalog.json";

  // Reads the file and not the service's cached copy, so the tests see what was really saved.
  Catalog catalog() { return *disk::read<Catalog>(catalog_path_); }

  // The catalogue's transcripts by kind, each with its record id.
  std::vector<std::pair<base::Uuid, history_wire::Transcript>> transcripts(std::string_view kind) {
    std::vector<std::pair<base::Uuid, history_wire::Transcript>> out;
    // Kept in a local for the whole loop: before C++23, a temporary catalogue inside the loop
    // header would be destroyed before the first pass through the body.
    const Catalog stored = catalog();
    for (const auto& [id, value] : stored.records.items()) {
      auto record = decode(value);
      EXPECT_TRUE(record.has_value());
      const auto& transcript = std::get<history_wire::Transcript>(record->content->value);
      if (transcript.kind() == kind) out.emplace_back(id, transcript);
    }
    return out;
  }

  // The tests compare `seq` before and after a call to see whether it wrote. The database is
  // opened read-only, so looking cannot change the answer.
  std::int64_t clock() {
    SQLite::Database db(disk::database_path(catalog_path_), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT seq FROM clock");
    EXPECT_TRUE(query.executeStep());
    return query.getColumn(0).getInt64();
  }
};

TEST_F(HistoryProjection, FirstProjectionGivesTheCatalogueADeviceThatOwnsEveryRecord) {
  ASSERT_TRUE(history_->observe_changes(0, {job({})}).has_value());
  const Catalog stored = catalog();
  EXPECT_NE(stored.device, base::Uuid{});
  auto originals = transcripts("original");
  // The default job has neither corrections nor cleanup, so the original is its one record.
  ASSERT_THAT(originals, SizeIs(1));
  auto record = decode(*stored.records.find(originals[0].first));
  EXPECT_EQ(record->origin_device_id, stored.device);
  EXPECT_EQ(record->revision, 1u);
  EXPECT_EQ(record->category, wire::Category::transcripts);
  EXPECT_EQ(originals[0].second.original()->attempt_id, id_of(1));
  // The original carries the recording's time, 1000, and not the job's update time, 2000.
  EXPECT_EQ(originals[0].second.original()->recorded_at_ms, 1000u);
  EXPECT_EQ(originals[0].second.text, "hello wrold");
}

TEST_F(HistoryProjection, SameJobTwiceWritesNothing) {
  const auto input = job({.cleaned = "Hello world.", .corrections = kFixWorld});
  ASSERT_TRUE(history_->observe_changes(0, {input}).has_value());
  const auto records = catalog().records.to_json();
  const auto before = clock();
  ASSERT_TRUE(history_->observe_changes(0, {input}).has_value());
  // Equal records alone would not prove this, since rewriting the same content would pass that
  // check too.
  EXPECT_EQ(clock(), before);
  EXPECT_EQ(catalog().records.to_json(), records);
  // One job gives three records here: the original, the corrected "hello world" and the cleaned
  // "Hello world.".
  EXPECT_EQ(records.size(), 3u);

  // A full projection read from the file (indexes rebuilt) finds the same records again.
  ASSERT_TRUE(history_->observe_at(0, {input}).has_value());
  ASSERT_TRUE(history_->observe_changes(0, {input}).has_value());
  EXPECT_EQ(catalog().records.to_json(), records);
}

// The expected chain is original, corrected, cleaned. A missing corrected step is left out, so the
// cleaned record then hangs directly below the original, while `original_record_id` names the
// original in either case.
TEST_F(HistoryProjection, DerivedRecordsHangBelowTheirParents) {
  struct Case {
    std::string name;
    FinishedJob shape;
    bool corrected;
    bool cleaned;
  };
  // In the second case "absent" does not occur in "hello wrold", so the correction changes nothing
  // and no corrected record may appear.
  const Case cases[] = {
      {"both", {.id = 1, .cleaned = "Hello world.", .corrections = kFixWorld}, true, true},
      {"dictionary changes nothing", {.id = 2, .cleaned = "Hello.", .corrections = {{"absent", "x"}}}, false, true},
      {"no cleanup", {.id = 3, .corrections = kFixWorld}, true, false},
  };
  for (const auto& c : cases) {
    // Each case gets its own folder and service. In a shared catalogue the records of earlier
    // cases would be found as well, and `by_kind` keeps just the first record of a kind.
    base::testing::TempDir dir(c.name);
    auto history = History::open_with_accounts(dir / "h", dir / "a");
    ASSERT_TRUE(history->observe_changes(0, {job(c.shape)}).has_value()) << c.name;
    const auto stored = *disk::read<Catalog>(dir / "h" / "catalog.json");
    std::map<std::string, std::pair<base::Uuid, history_wire::Transcript>> by_kind;
    for (const auto& [id, value] : stored.records.items()) {
      auto transcript = std::get<history_wire::Transcript>(decode(value)->content->value);
      by_kind.emplace(std::string(transcript.kind()), std::pair{id, transcript});
    }
    // Stops the test here if the original is missing, because `at` below would throw.
    ASSERT_TRUE(by_kind.contains("original")) << c.name;
    const auto original = by_kind.at("original").first;
    EXPECT_EQ(by_kind.contains("corrected"), c.corrected) << c.name;
    EXPECT_EQ(by_kind.contains("cleaned"), c.cleaned) << c.name;
    if (c.corrected) {
      const auto& corrected = *by_kind.at("corrected").second.derived();
      EXPECT_EQ(corrected.parent_record_id, original) << c.name;
      EXPECT_EQ(corrected.original_record_id, original) << c.name;
      // Derived records are dated by the job's update time, 2000, not by the recording's.
      EXPECT_EQ(corrected.created_at_ms, 2000u);
      EXPECT_EQ(by_kind.at("corrected").second.text, "hello world");
    }
    if (c.cleaned) {
      const auto& cleaned = *by_kind.at("cleaned").second.derived();
      EXPECT_EQ(cleaned.parent_record_id, c.corrected ? by_kind.at("corrected").first : original) << c.name;
      EXPECT_EQ(cleaned.original_record_id, original) << c.name;
    }
  }
}

// The same job comes back with another cleanup text. The new text gets a record of its own and the
// first one stays, while the unchanged raw text adds no second original.
TEST_F(HistoryProjection, ChangedCleanupAddsASecondCleanedRecord) {
  ASSERT_TRUE(history_->observe_changes(0, {job({.cleaned = "First."})}).has_value());
  ASSERT_TRUE(history_->observe_changes(0, {job({.cleaned = "Second."})}).has_value());
  auto cleaned = transcripts("cleaned");
  ASSERT_THAT(cleaned, SizeIs(2));
  EXPECT_NE(cleaned[0].first, cleaned[1].first);
  EXPECT_THAT(transcripts("original"), SizeIs(1));
}

TEST_F(HistoryProjection, OverlongRawTextIsSkippedAndCountedNotSynced) {
  const FinishedJob long_one{.id = 5, .raw = std::string(131073, 'a')};
  // Job 6 travels in the same call to show that an overlong neighbour neither fails the projection
  // nor holds back the other jobs.
  ASSERT_TRUE(history_->observe_changes(0, {job(long_one), job({.id = 6})}).has_value());
  const Catalog stored = catalog();
  // The skipped list holds the job's id, since there is no record to name.
  EXPECT_THAT(stored.skipped.items(), ElementsAre(id_of(5)));
  EXPECT_THAT(transcripts("original"), SizeIs(1));
  auto status = history_->status({"p", "u"});
  ASSERT_TRUE(status.has_value());
  // The account has no document of its own yet. The count still shows because it comes from the
  // catalogue, while copies and joined read as zero and false.
  EXPECT_EQ(status->not_synced, 1u);
  EXPECT_EQ(status->copies, 0u);
  EXPECT_FALSE(status->joined);

  // A full projection without the job forgets it.
  ASSERT_TRUE(history_->observe_at(0, {job({.id = 6})}).has_value());
  EXPECT_THAT(catalog().skipped.items(), IsEmpty());
}

TEST_F(HistoryProjection, FullProjectionKeepsWhatListedJobsStandBehind) {
  // Writes three records: an original and a cleaned one for job 1, an original for job 2.
  ASSERT_TRUE(history_->observe_changes(0, {job({.id = 1, .cleaned = "One."}), job({.id = 2})}).has_value());
  // Job 1 is running again (a retry): it writes nothing, and its records stay while it is listed.
  ASSERT_TRUE(history_->observe_at(0, {job({.id = 1, .succeeded = false})}).has_value());
  // The two left are job 1's. Job 2 was not listed, so its original went.
  EXPECT_THAT(catalog().records.items(), SizeIs(2));
  EXPECT_THAT(transcripts("original"), SizeIs(1));
  // An empty full listing means that the store has no jobs, so nothing is left to stand behind a
  // record.
  ASSERT_TRUE(history_->observe_at(0, {}).has_value());
  EXPECT_THAT(catalog().records.items(), IsEmpty());
}

TEST_F(HistoryProjection, DeletionRaisingTheEpochSupersedesAWaitingProjection) {
  const auto epoch = history_->source_epoch();
  {
    // The inner block gives the mutex back before the projection below, which takes it itself and
    // would otherwise wait for ever.
    auto held = history_->lock();
    history_->raise_source_epoch();
  }
  EXPECT_EQ(history_->observe_changes(epoch, {job({})}).error(), sync::RemoteError::superseded);
  // A mark made under the old epoch is dropped, so the look-up under the new epoch finds nothing.
  history_->mark_source_current(epoch, 7);
  EXPECT_FALSE(history_->observed_revision(history_->source_epoch()).has_value());
  // The refused projection must not even create the catalogue, so the epoch has to be checked
  // before the catalogue is opened, which would save a new device id.
  EXPECT_FALSE(std::filesystem::exists(disk::database_path(catalog_path_)));

  history_->mark_source_current(history_->source_epoch(), 7);
  EXPECT_TRUE(history_->source_is_current(history_->source_epoch(), 7));
  EXPECT_EQ(history_->observed_revision(history_->source_epoch()), 7u);
  // Epoch and revision must both fit: revision 7 is marked, but under the newer epoch.
  EXPECT_FALSE(history_->source_is_current(epoch, 7));
}

TEST_F(HistoryProjection, StatusCountsTheAccountsQueueAndCopies) {
  const sync::AccountRef account{"p", "u"};
  {
    // `state` and `save` need the mutex held. The lease is declared after the lock, so it is given
    // back first, and both are gone before `status` locks the mutex for itself.
    auto held = history_->lock();
    auto lease = history_->state(account);
    ASSERT_TRUE(lease.has_value());
    State& state = lease->edit();
    state.joined = true;
    state.error = sync::RemoteError::offline;
    state.outbox.push({{"operation_id", "op"}, {"record_id", id_of(1).to_string()}});
    state.rows.insert(id_of(1), {{"content", {{"state", "live"}}}});
    state.rows.insert(id_of(2), {{"content", {{"state", "deleted"}}}});
    ASSERT_TRUE(history_->save(account, *lease).has_value());
  }
  // One queued operation and two copies: the deleted row counts beside the live one.
  EXPECT_EQ(history_->status(account), (Status{true, 1, 2, std::nullopt, sync::RemoteError::offline, 0}));
}

TEST(HistoryAccounts, NamesAndPaths) {
  // The explicit length 3 is needed, as a string built from the bare literal would end at the zero
  // byte.
  EXPECT_EQ(History::name({"p", "u"}), base::sha256_hex(std::string("p\0u", 3)));
  EXPECT_NE(History::name({"p", "xu"}), History::name({"px", "u"}));
  auto history = History::open_with_accounts("/root/h", "/root/Accounts");
  const std::string user = base::sha256_hex("u").substr(0, 32);
  // "M", "_", "P" and both bytes of "é" are dropped, which leaves "yroject-7".
  EXPECT_EQ(history->path({"My_Project-7é", "u"}), std::filesystem::path("/root/Accounts/yroject-7") / user / "history.json");
  // Nothing of "_X_" is kept, so the user's folder lies directly under the accounts folder.
  EXPECT_EQ(history->path({"_X_", "u"}), std::filesystem::path("/root/Accounts") / user / "history.json");
}

TEST(HistoryAccounts, SuspensionSupersedesTicketsReadBefore) {
  // The folders need not exist: tickets and suspensions live in memory, and this test opens no
  // document.
  auto history = History::open_with_accounts("/nowhere/h", "/nowhere/a");
  const sync::AccountRef account{"p", "u"};
  const auto ticket = history->ticket(account);
  EXPECT_TRUE(history->current(account, ticket, [] { return true; }).has_value());
  EXPECT_EQ(history->current(account, ticket, [] { return false; }).error(), sync::RemoteError::superseded);
  history->suspend(account);
  EXPECT_TRUE(history->suspended(account));
  EXPECT_FALSE(history->suspended({"p", "v"}));
  // The guard says yes here, so it is the raised ticket alone that ends the old work.
  EXPECT_EQ(history->current(account, ticket, [] { return true; }).error(), sync::RemoteError::superseded);
  // A ticket read after the suspension passes although the account is still suspended: `current`
  // does not consult the suspended set, so callers that care must ask `suspended` as well.
  EXPECT_TRUE(history->current(account, history->ticket(account), [] { return true; }).has_value());
}

TEST(HistoryAccounts, MatchesTheEnrolmentOfTheAccountDocument) {
  State state;
  state.epoch = 3;
  state.generation = 1;
  state.enrollment = id_of(9);
  auto account = [](json::Value transcripts, bool active = true, std::uint64_t epoch = 3) {
    wire::Account a;
    a.active = active;
    a.account_epoch = epoch;
    a.consent.transcripts = std::move(transcripts);
    return a;
  };
  const json::Value enrolled = {{"enabled", true}, {"history", {{"enrollment_id", id_of(9).to_string()}}}};
  // This document states no generation, which counts as 1 and so fits the state. The cases that
  // follow each change one thing against it.
  EXPECT_TRUE(History::matches(state, account(enrolled)));
  EXPECT_FALSE(History::matches(state, account(enrolled, false)));
  EXPECT_FALSE(History::matches(state, account(enrolled, true, 4)));
  json::Value other = enrolled;
  other["history"]["enrollment_id"] = id_of(8).to_string();
  EXPECT_FALSE(History::matches(state, account(other)));
  json::Value off = enrolled;
  off["enabled"] = false;
  EXPECT_FALSE(History::matches(state, account(off)));
  json::Value generation_two = enrolled;
  generation_two["generation"] = 2;
  EXPECT_FALSE(History::matches(state, account(generation_two)));
  state.generation = 0;
  // Generation 0 in the state does not stand for "unstated": the document's missing generation
  // still counts as 1, so the two differ.
  EXPECT_FALSE(History::matches(state, account(enrolled)));
  state.generation = 1;
  state.enrollment.reset();
  // A state without an enrolment does not fit a document that names one.
  EXPECT_FALSE(History::matches(state, account(enrolled)));
  // With no enrolment on either side the two agree; `mode` plays no part in the match.
  EXPECT_TRUE(History::matches(state, account({{"enabled", true}, {"history", {{"mode", "off"}}}})));
}

}  // namespace
}  // namespace account_sync::history

/*
 * Runs history synchronisation one pass at a time against a scripted remote in front of a fake
 * cloud, then checks what the device's stored state holds. Tests project jobs into the device
 * catalogue, may push answers onto `answers`, call `run`, and compare the operations in `seen`
 * with a fresh copy of the state. An operation without a scripted answer is decided by the fake
 * cloud. The fixture shares one enrolled cloud and one joined device within a test, while the
 * table tests build new ones for each case so that no state carries over. An answer must be pushed
 * before the run that is to use it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "apps/api/account_sync/history/device_for_test.h"
#include "apps/api/account_sync/history/operations.h"

namespace account_sync::history {
namespace {

using sync::RemoteError;
using sync::RemoteResult;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

std::uint64_t revision(const json::Value& row) { return row["revision"].get<std::uint64_t>(); }

// The cloud and the device are given the same enrollment before each test, so a run finds an
// account it matches and gets as far as the uploads. Tests that need another starting point build
// their own `Device`.
class HistoryRun : public ::testing::Test {
 protected:
  void SetUp() override {
    enrol(cloud_);
    device_.join(kEnrollment);
  }
  // Members are initialised in declaration order, and `remote_` is built from `cloud_`, so
  // `cloud_` has to stay above it.
  testing::RemoteFake cloud_{"u1"};
  Scripted remote_{cloud_};
  Device device_;
};

TEST_F(HistoryRun, AccountNotJoinedOrSuspendedChangesNothing) {
  // The first round uses a device that never joined; the second joins and then suspends. Each has
  // one projected job, so there is something a run could have queued.
  for (bool suspend : {false, true}) {
    Device device;
    device.project({job({.id = 1})});
    if (suspend) {
      device.join(kEnrollment);
      device.history->suspend(device.account);
    }
    const State before = device.state();
    // A run with nothing it may do returns success, yet it must not record one: `last_success_ms`
    // stays empty below.
    ASSERT_TRUE(device.run(remote_).has_value()) << suspend;
    const State after = device.state();
    EXPECT_EQ(after.header(), before.header()) << suspend;
    EXPECT_TRUE(after.outbox.empty()) << suspend;
    EXPECT_FALSE(after.last_success_ms.has_value()) << suspend;
  }
  EXPECT_THAT(remote_.seen, IsEmpty());
}

TEST_F(HistoryRun, UploadsEachFamilyParentsFirstAndRestoresThePage) {
  // One job with corrections and a cleaned text gives a family of three records: the original and
  // two derived from it.
  device_.project({job({.id = 1, .cleaned = "Hello world.", .corrections = kFixWorld})});
  device_.clock->set_unix_ms(1'800'000'000'000);
  ASSERT_TRUE(device_.run(remote_).has_value());

  ASSERT_THAT(remote_.seen, SizeIs(3));
  std::vector<std::string> kinds;
  for (const auto& op : remote_.seen) {
    kinds.emplace_back(std::get<history_wire::Transcript>(op.content->value).kind());
    EXPECT_EQ(op.history_enrollment_id, kEnrollment);
    EXPECT_EQ(op.consent_generation, 2u);
    // An upload creates its record, so it builds on revision 0 and the row it leaves is at
    // revision 1, as checked further down.
    EXPECT_EQ(op.base_revision, 0u);
    EXPECT_EQ(op.device_id, device_.catalog().device);
  }
  EXPECT_THAT(kinds, ElementsAre("original", "corrected", "cleaned"));
  EXPECT_EQ(cloud_.writes(), 2u + 3u);

  const State s = device_.state();
  EXPECT_TRUE(s.outbox.empty());
  EXPECT_THAT(s.rows.items(), SizeIs(3));
  for (const auto& [id, row] : s.rows.items()) EXPECT_EQ(revision(row), 1u);
  // Three rows but a single eligible id: a family is made eligible through its original's record
  // id, not through each derived record.
  EXPECT_THAT(s.eligible.items(), ElementsAre(device_.original_of(1)));
  EXPECT_EQ(s.last_success_ms, 1'800'000'000'000u);
  EXPECT_FALSE(s.error.has_value());
  EXPECT_FALSE(s.poll_cursor.has_value());  // three records: the cloud's last page
  // The cursor has moved past the catalogue changes already read, and the outbox is empty, so the
  // next run has nothing to send.
  EXPECT_GT(s.catalog_cursor, 0);

  // Nothing new: a second run sends nothing again.
  ASSERT_TRUE(device_.run(remote_).has_value());
  EXPECT_THAT(remote_.seen, SizeIs(3));
}

// Job 1 is excluded, job 2 is excluded but its original is already eligible, and job 3 is neither.
// Eligibility wins over exclusion, so jobs 2 and 3 go out, while both the original and the
// corrected record of job 1 stay.
TEST_F(HistoryRun, ExcludedAttemptsStayOnTheDeviceUnlessAlreadyEligible) {
  device_.project({job({.id = 1, .corrections = kFixWorld}), job({.id = 2}), job({.id = 3})});
  const base::Uuid kept = device_.original_of(2);
  // The two collections hold different ids: exclusions name attempts, eligibility names original
  // records.
  device_.edit([&](State& s) {
    s.excluded_attempts.insert(id_of(1));
    s.excluded_attempts.insert(id_of(2));
    s.eligible.insert(kept);
  });
  ASSERT_TRUE(device_.run(remote_).has_value());
  // Collected as a set because the order between separate families is not part of what is checked.
  std::set<base::Uuid> sent;
  for (const auto& op : remote_.seen) sent.insert(op.record_id);
  EXPECT_EQ(sent, (std::set<base::Uuid>{kept, device_.original_of(3)}));
}

TEST_F(HistoryRun, DerivedRecordWithoutParentInTheCatalogueIsQueuedAlone) {
  device_.project({job({.id = 1})});
  ASSERT_TRUE(device_.run(remote_).has_value());
  const base::Uuid original = device_.original_of(1);
  // A derived record whose parent this catalogue does not hold, in an eligible family.
  const base::Uuid derived = id_of(700);
  {
    // The lock covers loading, editing and saving the catalogue, and the block ends before the
    // next run so that the run does not start with it held.
    auto held = device_.history->lock();
    auto catalogue = device_.history->catalog();
    ASSERT_TRUE(catalogue.has_value());
    // The family is named by `original`, which the first run made eligible. The parent is the
    // other id, 701, for which no record exists.
    history_wire::Transcript t{history_wire::Derived{"corrected", original, id_of(701), 3}, "fixed"};
    catalogue->edit().records.insert(
        derived, wire::Record{derived, catalogue->get().device, wire::Category::transcripts, 1, wire::Data{t}}.encode());
    ASSERT_TRUE(catalogue->save().has_value());
  }
  // The commit is scripted so that the result does not hang on how the fake cloud treats a record
  // whose parent it lacks.
  remote_.answers.push_back([](const wire::Operation& op) { return wire::Decision{wire::Committed{op.record(1)}}; });
  ASSERT_TRUE(device_.run(remote_).has_value());
  // One operation from the first run and one from this run: nothing was queued for the absent
  // parent.
  ASSERT_THAT(remote_.seen, SizeIs(2));
  EXPECT_EQ(remote_.seen[1].record_id, derived);
  EXPECT_NE(device_.state().rows.find(derived), nullptr);
}

TEST_F(HistoryRun, LargeBacklogsDrainOverSeveralRuns) {
  std::vector<JobInput> jobs;
  for (int n = 1; n <= 120; ++n) jobs.push_back(job({.id = n}));
  device_.project(jobs);
  // Read from cursor 0 with a limit of 200, above the 120 records, so that every change's cursor
  // is known and `changes[99].first` is the cursor of the hundredth.
  const auto changes = *history_disk::changes<Catalog>(device_.history->root() / "catalog.json", "records", 0, 200);
  ASSERT_THAT(changes, SizeIs(120));

  struct Pass {
    std::int64_t cursor;
    std::size_t queued;
    std::size_t rows;
  };
  // After each run, queued plus rows equals the changes read so far: 50 + 50 = 100, then 20 + 100
  // = 120, then 0 + 120 = 120. Reading and committing have separate limits, so the outbox can grow
  // before it drains.
  const Pass passes[] = {
      {changes[99].first, 50, 50},    // 100 read, 50 of them committed
      {changes[119].first, 20, 100},  // 20 more read, 70 queued: 50 committed
      {changes[119].first, 0, 120},   // the last 20
  };
  for (const auto& pass : passes) {
    ASSERT_TRUE(device_.run(remote_).has_value());
    const State s = device_.state();
    // The cursor follows what was read, not what was committed. The operations still waiting are
    // kept by the outbox alone, since later runs read on from this cursor.
    EXPECT_EQ(s.catalog_cursor, pass.cursor);
    EXPECT_EQ(s.outbox.size(), pass.queued);
    EXPECT_EQ(s.rows.size(), pass.rows);
  }
  // 120 operations for 120 records over three runs: none was sent twice.
  EXPECT_THAT(remote_.seen, SizeIs(120));
}

// What one commit's decision does, with a second operation queued behind it that the cloud takes.
TEST(HistoryRunDecisions, EachDecisionActsOnTheStateAndOnlyRemoteFailuresBlockTheQueue) {
  struct Case {
    std::string name;
    // Empty leaves the decision to the fake cloud. It takes the device because some answers change
    // the state while the commit is under way.
    std::function<Answer(Device&)> answer;
    // Both what `run` returns and what the state keeps as its error; no value means success.
    std::optional<RemoteError> outcome;
    std::size_t queued;                          // left in the outbox
    std::optional<std::uint64_t> first_row;      // the first record's row revision, if any
    bool first_hidden;
    bool second_sent;                            // the second operation reached rows
    bool joined;
  };
  // Two layers, because a case first turns a device into an answer and the answer then receives
  // the operation. The decision is captured by copy, so it outlives this call.
  auto decide = [](wire::Decision d) { return [d](Device&) -> Answer { return [d](const wire::Operation&) { return d; }; }; };
  auto refuse = [&](wire::Refusal r) { return decide(wire::Rejected{r}); };
  std::vector<Case> cases = {
      {"written", {}, std::nullopt, 0, 1, false, true, true},
      {"written below a newer row",
       [](Device& d) -> Answer {
         // A row at revision 5 arrives while the commit is in flight, and the commit then reports
         // revision 3. The higher revision has to stay, so the expected row is 5, not 3.
         return [&d](const wire::Operation& op) -> RemoteResult<wire::Decision> {
           json::Value newer = op.record(5).encode();
           d.edit([&](State& s) { s.rows.insert(op.record_id, newer); });
           return wire::Decision{wire::Committed{op.record(3)}};
         };
       },
       std::nullopt, 0, 5, false, true, true},
      {"written after its family was deleted here",
       [](Device& d) -> Answer {
         // The family is hidden between sending and the answer. The operation still counts as
         // done, but its row must not come back, or deleted text would reappear.
         return [&d](const wire::Operation& op) -> RemoteResult<wire::Decision> {
           d.edit([&](State& s) { s.hidden.insert(op.record_id); });
           return wire::Decision{wire::Committed{op.record(1)}};
         };
       },
       std::nullopt, 0, std::nullopt, true, true, true},
      {"present with the same content",
       [](Device&) -> Answer {
         // A stale answer carrying the same content means the record is already there: the run
         // takes over the cloud's revision 2 and reports no error.
         return [](const wire::Operation& op) { return wire::Decision{wire::Stale{op.record(2)}}; };
       },
       std::nullopt, 0, 2, false, true, true},
      {"present with other content",
       [](Device&) -> Answer {
         return [](const wire::Operation& op) {
           wire::Record other = op.record(2);
           // Only the text differs from what was sent, so the content comparison alone turns this
           // stale answer into a refusal.
           std::get<history_wire::Transcript>(other.content->value).text = "someone else's";
           return wire::Decision{wire::Stale{other}};
         };
       },
       RemoteError::permission_denied, 0, std::nullopt, false, true, true},
      {"deleted in the cloud", refuse(wire::Refusal::Deleted), std::nullopt, 0, std::nullopt, true, true, true},
      {"offline", [](Device&) -> Answer { return [](const wire::Operation&) { return std::unexpected(RemoteError::offline); }; },
       RemoteError::offline, 2, std::nullopt, false, false, true},
  };
  // Refusals about the account or its enrolment unjoin the device: the whole outbox is emptied and
  // the second operation never goes out, yet the run itself returns success.
  for (auto r : {wire::Refusal::AccountInactive, wire::Refusal::EpochChanged, wire::Refusal::CategoryOff,
                 wire::Refusal::GenerationChanged, wire::Refusal::EnrollmentChanged})
    cases.push_back({fmt::format("refusal {}", static_cast<int>(r)), refuse(r), std::nullopt, 0, std::nullopt, false,
                     false, false});
  // Refusals about a single record drop that operation and mark the run as `permission_denied`,
  // but the device stays joined and the second operation is still sent.
  for (auto r : {wire::Refusal::WrongUser, wire::Refusal::ReceiptMismatch, wire::Refusal::Immutable,
                 wire::Refusal::Invalid, wire::Refusal::MissingRecord, wire::Refusal::FamilyFull})
    cases.push_back({fmt::format("refusal {}", static_cast<int>(r)), refuse(r), RemoteError::permission_denied, 0,
                     std::nullopt, false, true, true});

  for (const auto& c : cases) {
    testing::RemoteFake cloud{"u1"};
    enrol(cloud);
    Scripted remote{cloud};
    Device device;
    device.join(kEnrollment);
    device.project({job({.id = 1}), job({.id = 2})});
    // Only the first commit is scripted; the fake cloud decides the second.
    if (c.answer) remote.answers.push_back(c.answer(device));
    const auto result = device.run(remote);
    EXPECT_EQ(result.has_value() ? std::nullopt : std::optional(result.error()), c.outcome) << c.name;
    ASSERT_THAT(remote.seen, ::testing::Not(IsEmpty())) << c.name;
    // Which of the two jobs goes first is not assumed: it is read from the first operation seen,
    // and the other job's original is then the second.
    const base::Uuid first = remote.seen[0].record_id;
    const base::Uuid second = first == device.original_of(1) ? device.original_of(2) : device.original_of(1);
    const State s = device.state();
    EXPECT_EQ(s.outbox.size(), c.queued) << c.name;
    const json::Value* row = s.rows.find(first);
    EXPECT_EQ(row ? std::optional(revision(*row)) : std::nullopt, c.first_row) << c.name;
    EXPECT_EQ(s.hidden.contains(first), c.first_hidden) << c.name;
    EXPECT_EQ(s.rows.find(second) != nullptr, c.second_sent) << c.name;
    EXPECT_EQ(s.joined, c.joined) << c.name;
    // A later success in the same run does not wipe out the error of an earlier operation.
    EXPECT_EQ(s.error, c.outcome) << c.name;
    if (c.outcome) {
      EXPECT_FALSE(s.last_success_ms.has_value()) << c.name;
    }
    // A failed operation keeps its place at the head, so the next run retries in the same order.
    if (c.queued > 0) {
      EXPECT_EQ(s.outbox.front()->at("record_id"), first.to_string()) << c.name;
    }
  }
}

// The cloud takes the user's edit neither now nor later: it leaves the queue, its text stays here,
// and the status counts it as a refused edit, apart from the jobs that never passed validation,
// once however often a run comes by, and no longer once the user deleted it.
TEST_F(HistoryRun, EditRefusedForGoodStaysLocalAndCountsApartFromSkippedJobs) {
  device_.project({job({.id = 1}), job({.id = 5, .raw = std::string(131073, 'a')})});
  ASSERT_TRUE(device_.run(remote_).has_value());
  const base::Uuid original = device_.original_of(1);
  using Counts = std::pair<std::uint64_t, std::uint64_t>;  // not_synced, refused_edits
  // Uses EXPECT with a fallback because gtest's ASSERT macros return without a value and cannot be
  // used in a lambda that returns one.
  auto counts = [&] {
    auto status = device_.history->status(device_.account);
    EXPECT_TRUE(status.has_value());
    return status ? Counts(status->not_synced, status->refused_edits) : Counts{};
  };
  ASSERT_EQ(counts(), Counts(1, 0));  // job 5's overlong transcript

  std::vector<base::Uuid> edits;
  for (auto refusal : {wire::Refusal::FamilyFull, wire::Refusal::MissingRecord}) {
    auto edit = device_.history->edit(device_.account, original, fmt::format("Refused {}.", static_cast<int>(refusal)));
    ASSERT_TRUE(edit.has_value());
    edits.push_back(*edit);
    // Each refusal is captured by copy since the answers run after the loop has ended. Answers are
    // used in push order, so the first edit gets `FamilyFull` and the second `MissingRecord`.
    remote_.answers.push_back([refusal](const wire::Operation&) { return wire::Decision{wire::Rejected{refusal}}; });
  }
  EXPECT_EQ(device_.run(remote_).error(), RemoteError::permission_denied);
  // One upload from the first run plus both edits: the first refusal did not hold back the second
  // edit.
  ASSERT_THAT(remote_.seen, SizeIs(3));
  EXPECT_EQ(remote_.seen[1].record_id, edits[0]);
  EXPECT_EQ(remote_.seen[2].record_id, edits[1]);
  const State s = device_.state();
  EXPECT_TRUE(s.outbox.empty());
  for (const auto& id : edits) EXPECT_NE(s.rows.find(id), nullptr);
  EXPECT_EQ(counts(), Counts(1, 2));

  // The refused edits still have rows but are not queued again, so this run succeeds with nothing
  // sent and the count stays at 2.
  ASSERT_TRUE(device_.run(remote_).has_value());
  EXPECT_THAT(remote_.seen, SizeIs(3));
  EXPECT_EQ(counts(), Counts(1, 2));

  // Removing the edit takes its row away, and a refused edit counts only while it has a row, so
  // the count falls from 2 to 1.
  ASSERT_TRUE(device_.history->remove(device_.account, edits[0]).has_value());
  EXPECT_EQ(counts(), Counts(1, 1));
}

TEST_F(HistoryRun, OperationThatDoesNotDecodeLeavesTheQueue) {
  device_.project({job({.id = 1})});
  // Pushed before the run reads the catalogue, so the damaged entry sits ahead of job 1's upload.
  // If it were kept, it would fail again on every run.
  device_.edit([](State& s) { s.outbox.push({{"operation_id", "damaged"}, {"record_id", "not a uuid"}}); });
  EXPECT_EQ(device_.run(remote_).error(), RemoteError::invalid_response);
  const State s = device_.state();
  EXPECT_TRUE(s.outbox.empty());
  EXPECT_THAT(s.rows.items(), SizeIs(1));  // the good upload behind it went on
  EXPECT_EQ(s.error, RemoteError::invalid_response);
  // The next run is healthy again.
  ASSERT_TRUE(device_.run(remote_).has_value());
  EXPECT_FALSE(device_.state().error.has_value());
}

TEST_F(HistoryRun, AccountThatNoLongerMatchesUnjoins) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> reset;  // the account's transcripts reset generation
    bool document = true;
    bool rows_kept;
  };
  // The state is at generation 2. A reset at 2 is already reflected in it and keeps the rows; a
  // reset at 3 is newer and clears them. Without an account document there is no reset to act on,
  // so the rows stay.
  const Case cases[] = {
      {"no account document", std::nullopt, false, true},
      {"reset at the state's generation", 2, true, true},
      {"newer reset", 3, true, false},
  };
  for (const auto& c : cases) {
    testing::RemoteFake cloud{"u1"};
    Device device;
    device.join(kEnrollment);
    device.project({job({.id = 1}), job({.id = 2})});
    if (c.document) {
      enrol(cloud);
      auto account = *cloud.document(cloud.names().account());
      if (c.reset) account["resets"] = {{"transcripts", {{"generation", *c.reset}}}};
      // Another epoch, so the state no longer matches even without a reset.
      account["account_epoch"] = std::uint64_t{2};
      cloud.put(cloud.names().account(), account);
    }
    const auto row = device.original_of(1);
    // Gives each collection something to lose: an uploaded row, its eligible id and a queued
    // operation for the other job.
    device.edit([&](State& s) {
      s.rows.insert(row, *device.catalog().records.find(row));
      s.eligible.insert(row);
      s.outbox.push(upload(device.account, s, device.catalog().device, *decode(*device.catalog().records.find(device.original_of(2)))).encode());
    });
    Scripted remote{cloud};
    ASSERT_TRUE(device.run(remote).has_value()) << c.name;
    const State s = device.state();
    EXPECT_FALSE(s.joined) << c.name;
    EXPECT_TRUE(s.outbox.empty()) << c.name;
    EXPECT_THAT(s.eligible.items(), IsEmpty()) << c.name;
    EXPECT_EQ(s.rows.size(), c.rows_kept ? 1u : 0u) << c.name;
    // The account is checked before any commit, so even the operation already queued is not sent.
    EXPECT_THAT(remote.seen, IsEmpty()) << c.name;
  }
}

TEST_F(HistoryRun, SuspensionDuringACommitSupersedesTheRunWithoutRecordingIt) {
  device_.project({job({.id = 1})});
  testing::RemoteFake& cloud = cloud_;
  // Suspends first and commits afterwards, so the cloud holds the record while the device is
  // already suspended when the answer comes back.
  remote_.answers.push_back([&](const wire::Operation& op) {
    device_.history->suspend(device_.account);
    return cloud.commit(op);
  });
  EXPECT_EQ(device_.run(remote_).error(), RemoteError::superseded);
  const State s = device_.state();
  EXPECT_THAT(s.outbox.items(), SizeIs(1));  // committed, but not acted on: a later run commits it again
  EXPECT_THAT(s.rows.items(), IsEmpty());
  EXPECT_FALSE(s.error.has_value());
  EXPECT_FALSE(s.last_success_ms.has_value());
  // Suspended: later runs do nothing until the user enrols again.
  ASSERT_TRUE(device_.run(remote_).has_value());
  // The outbox still holds an operation, but a suspended device does not send it, so the count
  // stays at 1.
  EXPECT_THAT(remote_.seen, SizeIs(1));
}

TEST_F(HistoryRun, CommitFailureKeepsTheOperationAndRecordsTheCode) {
  device_.project({job({.id = 1})});
  device_.clock->set_unix_ms(5'000);
  ASSERT_TRUE(device_.run(remote_).has_value());
  device_.project({job({.id = 2})});
  remote_.answers.push_back([](const wire::Operation&) { return std::unexpected(RemoteError::offline); });
  EXPECT_EQ(device_.run(remote_).error(), RemoteError::offline);
  State s = device_.state();
  EXPECT_EQ(s.error, RemoteError::offline);
  // Still the time of the first run: a failure sets the error and leaves the last success as it
  // was.
  EXPECT_EQ(s.last_success_ms, 5'000u);
  ASSERT_THAT(s.outbox.items(), SizeIs(1));
  EXPECT_EQ(s.outbox.front()->at("record_id"), device_.original_of(2).to_string());
  // No answer is scripted now, so the fake cloud takes the retry and the success clears the stored
  // error.
  ASSERT_TRUE(device_.run(remote_).has_value());
  EXPECT_FALSE(device_.state().error.has_value());
}

}  // namespace
}  // namespace account_sync::history

#include "apps/desktop/transcripts/transcripts.h"

#include <gtest/gtest.h>

#include <map>

#include "apps/api/account_sync/firestore/firestore.h"
#include "apps/api/account_sync/testing/firestore_standin.h"
#include "apps/api/jobs/test_support.h"
#include "apps/desktop/account/link/account_fake.h"
#include "apps/desktop/history/history_fake.h"
#include "apps/desktop/history_sync/history_sync.h"
#include "apps/desktop/history_sync/stored_history.h"
#include "apps/desktop/ipc/security.h"
#include "apps/desktop/portable/no_sync_data.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace shell::transcripts {
namespace {

using Json = base::json::Value;
using account_sync::sync::RemoteError;

// The operations capture this, so a Commands must stay where it was built; the tests hold it by
// reference and do not copy it.
struct Commands {
  explicit Commands(std::shared_ptr<history::History> history)
      : portable(std::make_shared<portable::Portable>("/nonexistent/State", std::move(history),
                                                        std::make_shared<account_sync::ChangeCounter>(), nullptr)) {
    // Only the first three services are given. The rest keep their defaults, so this fixture suits
    // status, delete and edit; enrolment and pages would answer "unavailable".
    ops = operations({[this] { return portable; }, [this] { return std::shared_ptr<account::link::Account>(accounts); },
                      [this](std::string_view kind) { emitted.emplace_back(kind); }});
  }
  Answer call(const std::string& command, const Json& args = Json::object(), std::string window = "main") {
    // The caller carries a window label and a function for the document's address. The address is
    // the same in every call, so only the label decides whether the window check passes.
    const security::Caller caller{std::move(window),
                                  [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    return ops.at(command)(caller, args);
  }
  // Whether the sync loop was asked for a run (and forgets the request).
  bool woke() { return portable->wake_signal().try_take(); }

  std::shared_ptr<account::link::AccountFake> accounts = std::make_shared<account::link::AccountFake>();
  std::shared_ptr<portable::Portable> portable;
  std::vector<std::string> emitted;
  Operations ops;
};

// A fixed id, so a test can both add the record to the fake and name it in a command.
const base::Uuid kKnown = *base::Uuid::parse("6f1c1b8e-3a55-4c7e-9a7e-0d8f2b1f4c11");
Json delete_args(const base::Uuid& id) { return Json{{"id", id.to_string()}}; }
Json edit_args(const base::Uuid& parent) { return Json{{"parent", parent.to_string()}, {"text", "corrected"}}; }

// Each fixture lacks one thing: signed_out has a history but no user, no_history a user but no
// history. The window rows use signed_out as well, which shows that the window is checked before
// the account: they answer "Untrusted document." and not "not_signed_in".
TEST(TranscriptCommands, RefusalsBeforeTheHistoryIsReached) {
  auto history = std::make_shared<history::HistoryFake>();
  Commands signed_out(history);
  Commands no_history(nullptr);
  no_history.accounts->sign_in({"pz-test", "uidA1"}, 2);
  struct Row {
    Commands& commands;
    std::string command;
    Json args;
    std::string window;
    std::optional<std::string> refusal;  // none: answers null
  };
  const std::vector<Row> rows = {
      {signed_out, "transcript_status", Json::object(), "overlay", "Untrusted document."},
      {signed_out, "transcript_delete", delete_args(kKnown), "tray-menu", "Untrusted document."},
      {signed_out, "transcript_edit", edit_args(kKnown), "overlay", "Untrusted document."},
      {signed_out, "transcript_status", Json::object(), "main", std::nullopt},
      {signed_out, "transcript_delete", delete_args(kKnown), "main", "not_signed_in"},
      {signed_out, "transcript_edit", edit_args(kKnown), "main", "not_signed_in"},
      {no_history, "transcript_status", Json::object(), "main", "unavailable"},
      {no_history, "transcript_delete", delete_args(kKnown), "main", "unavailable"},
  };
  for (const auto& r : rows) {
    auto answer = r.commands.call(r.command, r.args, r.window);
    if (r.refusal) {
      // error() may not be called on an answer that holds a value, so an unexpected success is
      // compared as a text that matches no refusal and shows up in the failure message.
      EXPECT_EQ(answer.has_value() ? std::string("(an answer)") : answer.error(), *r.refusal) << r.command << " " << r.window;
    } else {
      ASSERT_TRUE(answer.has_value()) << r.command;
      EXPECT_TRUE(answer->is_null());
    }
  }
  // The fake records the calls it gets; none here means that every refusal, and the null status
  // too, came before the history was asked.
  EXPECT_TRUE(history->calls().empty());
  for (Commands* c : {&signed_out, &no_history}) {
    EXPECT_TRUE(c->emitted.empty());
    EXPECT_FALSE(c->woke());
  }
}

// Goes through the three outcomes of one command in turn: no status, a status, and a failure, with
// the same user signed in throughout.
TEST(TranscriptCommands, StatusIsTheHistorysRecordOrNullOrItsWord) {
  auto history = std::make_shared<history::HistoryFake>();
  Commands c(history);
  c.accounts->sign_in({"pz-test", "uidA1"}, 2);
  EXPECT_TRUE(c.call("transcript_status")->is_null());  // no readable state for the account
  // The values are given by position: joined, 3 pending, 10 copies, 2 not synced, the last
  // success, no error, 1 refused edit. The JSON below pins each to its name, so two swapped counts
  // would fail.
  history->set_status("uidA1", history::Status{true, 3, 10, 2, 1'700'000'000'000, std::nullopt, 1});
  EXPECT_EQ(*c.call("transcript_status"), Json::parse(R"({"joined":true,"pending":3,"copies":10,"not_synced":2,)"
                                                      R"("last_success_ms":1700000000000,"error":null,"refused_edits":1})"));
  // A status written before edits could be refused reads with none.
  EXPECT_EQ(base::json::read<history::Status>(
                R"({"joined":true,"pending":3,"copies":10,"last_success_ms":null,"error":null,"not_synced":2})"),
            (history::Status{true, 3, 10, 2, std::nullopt, std::nullopt, 0}));
  // From here the fake fails although it still holds the status set above, so the word shows that
  // the error wins over the old record.
  history->fail_sync(history::SyncError{RemoteError::reauth_required});
  EXPECT_EQ(c.call("transcript_status").error(), "reauth_required");
  // Reading the status must not send a notice: the page answers a notice by reading the status,
  // and the two would go round without end.
  EXPECT_TRUE(c.emitted.empty());
}

// Runs a failed delete, an edit, a delete and a failed edit on one fixture, so each check also
// depends on the ones before having used up their wake.
TEST(TranscriptCommands, ADeleteOrEditWakesTheLoopAndSaysStatusOnlyWhenItChangedSomething) {
  auto history = std::make_shared<history::HistoryFake>();
  Commands c(history);
  c.accounts->sign_in({"pz-test", "uidA1"}, 2);
  history->add_record(kKnown);

  // A fresh random id that the fake has no record of, so the history itself refuses and the
  // handler returns before changed().
  EXPECT_EQ(c.call("transcript_delete", delete_args(base::Uuid::v4())).error(), "invalid_response");
  EXPECT_TRUE(c.emitted.empty());
  EXPECT_FALSE(c.woke());

  auto edited = c.call("transcript_edit", edit_args(kKnown));
  ASSERT_TRUE(edited.has_value() && edited->is_string());
  auto id = base::Uuid::parse(edited->get<std::string>());
  ASSERT_TRUE(id.has_value());
  // A correction is a record of its own: its id must differ from that of the record it corrects.
  EXPECT_NE(*id, kKnown);
  EXPECT_TRUE(c.woke());

  ASSERT_TRUE(c.call("transcript_delete", delete_args(kKnown)).has_value());
  // The check after the edit took that wake request, so this one can only come from the delete.
  EXPECT_TRUE(c.woke());
  // One notice for the edit and one for the delete; the delete refused at the start added none.
  EXPECT_EQ(c.emitted, (std::vector<std::string>{"status", "status"}));

  // An error without a remote cause, to see that word() still gives the page something to show.
  history->fail_sync(history::SyncError{std::nullopt});
  EXPECT_EQ(c.call("transcript_edit", edit_args(*id)).error(), "unavailable");
  EXPECT_FALSE(c.woke());
}

// ---- the enrolment and the pages over the stored history, a job store and a Firestore stand-in ----

using account_sync::history::kTrustMarker;
using account_sync::testing::FirestoreStandIn;

// One device: its own data root with the stored history and a job store, signed in to the
// account "u1" of the stand-in, and the transcript commands as the main page calls them.
struct Device {
  // Builds from the bottom up: the stored history first, then the sync object wrapped round it,
  // then the job store, and the operations last. The operations get the same stored object as the
  // sync object, so what a command enrols is what sync() later sends.
  explicit Device(const FirestoreStandIn& cloud) : endpoint{cloud.base_url(), *account_sync::firestore::client()} {
    stored = account_sync::history::History::open_with_accounts(dir / "State" / "account-history", dir / "Accounts");
    portable = std::make_shared<portable::Portable>(dir / "State", std::make_shared<history_sync::StoredHistory>(stored),
                                                    std::make_shared<account_sync::ChangeCounter>(), nullptr);
    jobs = *jobs::disk::FileJobStore::open(dir / "jobs", {}, {}, clock);
    accounts->sign_in({cloud.project_id(), "u1"}, 1);
    // The token is made for the same uid as the sign-in above; the two have to change together.
    accounts->answer_tokens(FirestoreStandIn::token("u1"));
    // The source is asked at every observation, so a test can flip jobs_available between two
    // calls and the next command sees it.
    history_sync::JobSource source = [this]() -> std::optional<history_sync::Jobs> {
      if (!jobs_available) return std::nullopt;
      return history_sync::Jobs{jobs, [this](const base::Uuid& recording) -> std::optional<std::uint64_t> {
                                  auto found = recordings.find(recording);
                                  // A recording that finish() did not make has no entry and gives
                                  // nullopt, not a made-up number.
                                  if (found == recordings.end()) return std::nullopt;
                                  return found->second;
                                }};
    };
    // Unlike Commands, this fills in all six services. The observe function holds its own copy of
    // source, which still reads this device's members through this.
    ops = operations({[this] { return portable; }, [this] { return std::shared_ptr<account::link::Account>(accounts); },
                      [this](std::string_view kind) { emitted.emplace_back(kind); }, [this] { return stored; },
                      endpoint, [source](history::History& h) { return history_sync::observe(h, source); }});
  }

  Answer call(const std::string& command, const Json& args = Json::object(), std::string window = "main") {
    const security::Caller caller{std::move(window),
                                  [] { return std::optional<std::string>("pellwick://localhost/index.html"); }};
    // No stop token is passed, so stopping a command midway is not covered here.
    return ops.at(command)(caller, args);
  }
  // A dictation that finished: its job succeeded with `text`; the projection reads it from the store.
  base::Uuid finish(const std::string& text) {
    const auto recording = base::Uuid::v4();
    // The right side is worked out before the entry is added, so the first recording gets
    // 1700000000000 and the second 1700000000001: distinct and rising in the order of the calls.
    recordings[recording] = 1'700'000'000'000 + recordings.size();
    auto job = jobs->submit(jobs::testing::request_for(recording));
    EXPECT_TRUE(job.has_value());
    // The job is taken through Transcribing to success, one change at a time, and each change must
    // be accepted.
    for (auto status : {transcription::JobStatus{transcription::job_status::Transcribing{}}, jobs::testing::succeeded(text)}) {
      auto changed = jobs->change_status(job->id, status, std::nullopt, jobs::disk::Cancel::no);
      EXPECT_TRUE(changed.has_value()) << changed.error().message;
    }
    return job->id;
  }
  // One pass of the sync loop's history step.
  void sync() {
    auto bound = portable::remote(accounts, endpoint);
    // A failed ASSERT leaves only this function; the test goes on, and its later checks fail as
    // well.
    ASSERT_TRUE(bound.has_value()) << bound.error();
    // Runs the history step directly, without the loop or its wake signal, and with a guard that
    // always agrees. The account is written out here and must name the project and user the device
    // signed in with.
    ASSERT_TRUE(portable->history()->run({"demo-project", "u1"}, *bound->remote, [] { return true; }).has_value());
  }
  // Needs a successful answer. With nobody signed in it is JSON null, and asking that for "joined"
  // throws.
  Json status() { return *call("transcript_status"); }
  bool woke() { return portable->wake_signal().try_take(); }

  // Declared first so that it is destroyed last, after the stores that keep their files in it.
  base::testing::TempDir dir;
  portable::Endpoint endpoint;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<account_sync::history::History> stored;
  std::shared_ptr<portable::Portable> portable;
  std::shared_ptr<jobs::disk::FileJobStore> jobs;
  std::map<base::Uuid, std::uint64_t> recordings;
  bool jobs_available = true;
  std::shared_ptr<account::link::AccountFake> accounts = std::make_shared<account::link::AccountFake>();
  std::vector<std::string> emitted;
  Operations ops;
};

// The attempt ids of a page's records.
std::vector<std::string> attempts_of(const Json& page) {
  std::vector<std::string> out;
  // Keeps the order of the page. at() throws on a missing key, so a record of another shape fails
  // the test and is not skipped.
  for (const auto& record : page.at("records")) out.push_back(record.at("content").at("data").at("attempt_id"));
  return out;
}

// One long story whose steps build on each other: device a enrols with one old dictation and
// uploads it, device b reads it down, then a turns its history off. Moving a step changes what the
// later ones find.
TEST(TranscriptEnrolmentCommands, OfferConfirmSyncRestoreElsewhereAndTurnOff) {
  FirestoreStandIn cloud;
  Device a(cloud);
  const auto before = a.finish("first words");

  // The dictation finished before this call, so include_existing has exactly one record to offer.
  auto offer = a.call("transcript_preview", Json{{"mode", "include_existing"}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  EXPECT_EQ(offer->at("mode"), "include_existing");
  EXPECT_EQ(offer->at("local_records"), 1);
  EXPECT_EQ(offer->at("trust"), kTrustMarker);
  // The offer lists attempts by job id, which is what finish() returns.
  EXPECT_EQ(offer->at("attempts"), Json::array({before.to_string()}));
  EXPECT_EQ(offer->at("epoch"), 1);  // no account document yet
  EXPECT_EQ(offer->at("revision"), 1);
  // The six fields checked above and the id below make seven; a field added to the offer has to be
  // considered here.
  EXPECT_EQ(offer->size(), 7u);
  const auto id = offer->at("id").get<std::string>();
  // Finished after the offer: confirming runs the observation, so it is seen and kept back.
  a.finish("later words");

  // Near misses of the marker: one with a capital letter, one with a trailing space, one with no
  // text. Each must be refused, and the same offer must still be open for the right marker
  // afterwards.
  for (std::string trust : {"Firebase-service-readable-v1", "firebase-service-readable-v1 ", ""}) {
    EXPECT_EQ(a.call("transcript_confirm", Json{{"id", id}, {"trust", trust}}).error(), "permission_denied") << trust;
  }
  EXPECT_TRUE(a.emitted.empty());
  EXPECT_FALSE(a.woke());
  auto confirmed = a.call("transcript_confirm", Json{{"id", id}, {"trust", kTrustMarker}});
  ASSERT_TRUE(confirmed.has_value()) << confirmed.error();
  EXPECT_TRUE(confirmed->is_null());
  EXPECT_TRUE(a.woke());
  EXPECT_EQ(a.emitted, std::vector<std::string>{"status"});
  // The device counts as joined as soon as the confirmation returns, before anything is uploaded.
  EXPECT_EQ(a.status().at("joined"), true);

  a.sync();
  auto local = a.call("transcript_page", Json{{"after", nullptr}, {"restore", false}});
  ASSERT_TRUE(local.has_value()) << local.error();
  // Only the offered dictation is listed. "later words" is absent, although the confirmation's
  // observation saw it.
  EXPECT_EQ(attempts_of(*local), std::vector<std::string>{before.to_string()});
  EXPECT_TRUE(local->at("next").is_null());

  // The other device reads the account's transcripts down from the cloud without enrolling.
  Device b(cloud);
  // The second device has its own data root, so before the restore it holds nothing of the
  // account.
  EXPECT_EQ(attempts_of(*b.call("transcript_page", Json{{"restore", false}})), std::vector<std::string>{});
  auto restored = b.call("transcript_page", Json{{"restore", true}});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(attempts_of(*restored), std::vector<std::string>{before.to_string()});
  // The same local read as before the restore now finds the record: restoring keeps the page on
  // the device and does not merely show it.
  EXPECT_EQ(attempts_of(*b.call("transcript_page", Json{{"restore", false}})), std::vector<std::string>{before.to_string()});

  // Turning off while signed out reaches nothing; signed in it disables the account's toggle.
  a.emitted.clear();
  // The generation moves from 1 to 2, as a change of sign-in would move it.
  a.accounts->set(account::State::guest, 2, std::nullopt);
  EXPECT_EQ(a.call("transcript_turn_off").error(), "not_signed_in");
  a.accounts->sign_in({"demo-project", "u1"}, 2);
  // Still joined: the refused attempt to turn off left the enrolment as it was.
  EXPECT_EQ(a.status().at("joined"), true);
  auto off = a.call("transcript_turn_off");
  ASSERT_TRUE(off.has_value()) << off.error();
  EXPECT_EQ(a.emitted, std::vector<std::string>{"status"});
  // The wake of the confirmation was taken long before, so a request found here would come from
  // turning off, which must make none.
  EXPECT_FALSE(a.woke());
  EXPECT_EQ(a.status().at("joined"), false);
  auto bound = portable::remote(a.accounts, a.endpoint);
  ASSERT_TRUE(bound.has_value());
  auto account = bound->remote->account();
  ASSERT_TRUE(account.has_value() && account->has_value());
  EXPECT_EQ((*account)->consent.transcripts.at("enabled"), false);
}

// Every row runs on the same device and must be refused, so the checks after the loop can ask that
// nothing was announced or woken by any of them.
TEST(TranscriptEnrolmentCommands, RefusalsNameTheWindowTheAccountTheArgumentsOrTheObservation) {
  FirestoreStandIn cloud;
  Device d(cloud);
  const Json preview{{"mode", "future_only"}};
  // The id is well formed and the marker right, so the one row that gets past all the checks is
  // refused only because no offer has that id.
  const Json confirm{{"id", base::Uuid::v4().to_string()}, {"trust", std::string(kTrustMarker)}};
  const Json restore{{"restore", true}};
  struct Row {
    std::string command;
    Json args;
    std::string window;
    std::function<void()> before;
    std::string refusal;
  };
  auto signed_out = [&] { d.accounts->set(account::State::guest, 1, std::nullopt); };
  auto no_jobs = [&] { d.jobs_available = false; };
  const std::vector<Row> rows = {
      {"transcript_preview", preview, "overlay", {}, "Untrusted document."},
      {"transcript_confirm", confirm, "tray-menu", {}, "Untrusted document."},
      {"transcript_turn_off", Json::object(), "overlay", {}, "Untrusted document."},
      {"transcript_page", restore, "overlay", {}, "Untrusted document."},
      {"transcript_preview", Json{{"mode", "everything"}}, "main", {}, "invalid args"},
      {"transcript_preview", preview, "main", no_jobs, "unavailable"},
      {"transcript_confirm", confirm, "main", no_jobs, "unavailable"},
      {"transcript_confirm", confirm, "main", {}, "permission_denied"},  // no stored preview of that id
      {"transcript_preview", preview, "main", signed_out, "not_signed_in"},
      {"transcript_confirm", confirm, "main", signed_out, "not_signed_in"},
      {"transcript_turn_off", Json::object(), "main", signed_out, "not_signed_in"},
      {"transcript_page", restore, "main", signed_out, "not_signed_in"},
  };
  // The hooks change the shared device, so each round first signs in again and brings the job
  // store back; without that, a row would inherit the refusal of the one before.
  for (const auto& r : rows) {
    d.accounts->sign_in({cloud.project_id(), "u1"}, 1);
    d.jobs_available = true;
    if (r.before) r.before();
    auto answer = d.call(r.command, r.args, r.window);
    ASSERT_FALSE(answer.has_value()) << r.command << " " << r.window;
    // Only the start is compared, so an error may say more after the expected words, such as which
    // argument was wrong.
    EXPECT_EQ(answer.error().substr(0, r.refusal.size()), r.refusal) << r.command << " " << r.window << ": " << answer.error();
  }
  EXPECT_TRUE(d.emitted.empty());
  EXPECT_FALSE(d.woke());
  // Signed out, the page without restore reads the device's kept copies: none here.
  auto kept = d.call("transcript_page", Json{{"restore", false}});
  // The last row signed the device out and nothing signs it in again, so this read depends on the
  // order of the rows.
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(*kept, Json::parse(R"({"records":[],"next":null})"));
}

}  // namespace
}  // namespace shell::transcripts

// The history deletion and storage clearing commands over the stored history: its SQLite documents
// under the data root, two accounts enrolled on this device, and jobs that the pipeline finished.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "apps/api/account_sync/history/history.h"
#include "apps/api/account_sync/testing/remote_fake.h"
#include "apps/api/jobs/test_support.h"
#include "apps/api/providers/provider_fake.h"
#include "apps/desktop/history_sync/history_sync.h"
#include "apps/desktop/history_sync/stored_history.h"
#include "apps/desktop/shell/storage_preview.h"
#include "apps/desktop/shell/testing/desk.h"
#include "apps/desktop/storage_controls/storage_controls.h"
#include "base/testing/temp_dir.h"

namespace shell::history_sync {
namespace {

namespace stored_history = account_sync::history;
using account_sync::history_wire::HistoryMode;
using account_sync::sync::AccountRef;

const AccountRef kSynced{"demo-project", "u1"};  // enrolled and synchronised, with kept copies
const AccountRef kQuiet{"demo-project", "u2"};   // enrolled, never synchronised

bool always() { return true; }

class HistoryDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    stored_ = stored_history::History::open_with_accounts(root_ / "State" / "account-history", root_ / "Accounts");
    history_ = std::make_shared<StoredHistory>(stored_);
    desk_.ops = storage_controls::operations({desk_.app, desk_.reader, [h = history_] { return h; }});
    enrol(kSynced, synced_cloud_);
    enrol(kQuiet, quiet_cloud_);
    // The recorder stamps recordings with the wall clock: the cut-off falls just after the older
    // one, and the newer one is made once the clock has passed it.
    old_recording_ = base::Uuid::v4();
    old_job_ = dictate(old_recording_);
    auto old = desk_.app->state->capture.get(old_recording_);
    ASSERT_TRUE(old.has_value() && old->has_value());
    cut_off_ = (*old)->created_at_ms + 1;
    while (base::system_clock()->unix_ms() < cut_off_) std::this_thread::yield();
    new_job_ = dictate(base::Uuid::v4());
    observed();
    ASSERT_TRUE(stored_->run(kSynced, synced_cloud_, always).has_value());
    ASSERT_TRUE(stored_->keep_copies(kSynced).has_value());
    ASSERT_EQ(attempts(stored_->local_page(kSynced, std::nullopt)), (std::set{old_job_, new_job_}));
  }

  void enrol(const AccountRef& account, account_sync::testing::RemoteFake& cloud) {
    auto offer = stored_->preview(account, cloud, always, HistoryMode::include_existing);
    ASSERT_TRUE(offer.has_value());
    ASSERT_TRUE(stored_->confirm(account, cloud, always, offer->id, offer->trust).has_value());
  }
  // A dictation recorded, imported and transcribed by the pipeline; its job's id.
  base::Uuid dictate(const base::Uuid& recording) {
    desk_.record(recording);
    desk_.import(recording);
    auto job = desk_.pipeline()->jobs()->submit(jobs::testing::request_for(recording));
    EXPECT_TRUE(job.has_value());
    EXPECT_TRUE(desk_.pipeline()->run_pending().has_value());
    EXPECT_TRUE(std::holds_alternative<transcription::job_status::Succeeded>(
        desk_.pipeline()->jobs()->get(job->id)->status));
    return job->id;
  }
  // The catalogue brought up to date with the job store, as the sync loop does before a pass.
  void observed() {
    auto done = observe(*history_, pipeline_jobs(desk_.app->service));
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  // The attempts (job ids) that a page's records come from.
  static std::set<base::Uuid> attempts(const account_sync::sync::RemoteResult<stored_history::Page>& page) {
    EXPECT_TRUE(page.has_value());
    std::set<base::Uuid> out;
    if (!page) return out;
    for (const auto& record : page->records)
      out.insert(*base::Uuid::parse(record.at("content").at("data").at("attempt_id").get<std::string>()));
    return out;
  }
  stored_history::State state(const AccountRef& account) {
    auto read = account_sync::history_disk::read<stored_history::State>(stored_->path(account));
    EXPECT_TRUE(read.has_value());
    return read ? std::move(*read) : stored_history::State{};
  }

  base::testing::TempDir dir_;
  std::filesystem::path root_ = dir_.path() / "root";
  Desk desk_{root_, {std::make_shared<providers::ProviderFake>()}};
  std::shared_ptr<stored_history::History> stored_;
  std::shared_ptr<StoredHistory> history_;
  account_sync::testing::RemoteFake synced_cloud_{"u1"};
  account_sync::testing::RemoteFake quiet_cloud_{"u2"};
  base::Uuid old_recording_, old_job_, new_job_;
  std::uint64_t cut_off_ = 0;
};

TEST_F(HistoryDeletion, DeletingAllHistoryLeavesEveryDocumentEmptyAndEveryAccountUnjoined) {
  auto answer = desk_.history_delete();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Json{{"deleted_jobs", 2}, {"deleted_recordings", 2}}));

  for (const auto& account : {kSynced, kQuiet}) {
    auto status = stored_->status(account);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, stored_history::Status{}) << account.uid;
    const auto s = state(account);
    EXPECT_FALSE(s.joined);
    EXPECT_FALSE(s.enrollment.has_value());
    EXPECT_EQ(s.epoch, 0u);
    EXPECT_TRUE(s.rows.empty() && s.excluded_attempts.size() == 0 && s.hidden.size() == 0);
    EXPECT_TRUE(attempts(stored_->local_page(account, std::nullopt)).empty());
  }
  EXPECT_TRUE(attempts(stored_->local_page(std::nullopt, std::nullopt)).empty());  // kept copies
  auto offer = stored_->preview(kQuiet, quiet_cloud_, always, HistoryMode::include_existing);
  ASSERT_TRUE(offer.has_value());
  EXPECT_TRUE(offer->attempts.empty());  // the catalogue
  EXPECT_EQ(offer->local_records, 0u);

  // Nothing is sent until the user enrols again.
  const auto writes = synced_cloud_.writes();
  ASSERT_TRUE(stored_->run(kSynced, synced_cloud_, always).has_value());
  EXPECT_EQ(synced_cloud_.writes(), writes);
}

TEST_F(HistoryDeletion, ClearingBeforeADateTakesOlderTranscriptsEverywhereAndKeepsThemFromLaterUploads) {
  const auto preview_id = base::Uuid::v4();
  desk_.app->state->storage_preview.set(storage_controls::Preview{preview_id, 1, 1, true, cut_off_, {old_recording_}});
  auto answer = desk_.call("storage_clear", Json{{"previewId", preview_id.to_string()}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Json{{"history", true}, {"recording_ids", {old_recording_.to_string()}}}));

  for (const auto& account : {kSynced, kQuiet}) {
    const auto s = state(account);
    EXPECT_FALSE(s.joined) << account.uid;
    EXPECT_EQ(s.outbox.size(), 0u);
    EXPECT_EQ(s.eligible.size(), 0u);
    EXPECT_TRUE(s.excluded_attempts.contains(old_job_)) << account.uid;
  }
  EXPECT_EQ(attempts(stored_->local_page(kSynced, std::nullopt)), std::set{new_job_});
  EXPECT_EQ(attempts(stored_->local_page(std::nullopt, std::nullopt)), std::set{new_job_});

  // The job store no longer holds the older dictation, so the next observation (a full one, the
  // clearing having moved the source on) brings nothing of it back; a new enrolment that offers
  // everything on the device sends the newer transcript only.
  observed();
  auto offer = stored_->preview(kQuiet, quiet_cloud_, always, HistoryMode::include_existing);
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->attempts, std::vector{new_job_});
  ASSERT_TRUE(stored_->confirm(kQuiet, quiet_cloud_, always, offer->id, offer->trust).has_value());
  ASSERT_TRUE(stored_->run(kQuiet, quiet_cloud_, always).has_value());
  auto cloud = quiet_cloud_.history_page(std::nullopt);
  ASSERT_TRUE(cloud.has_value());
  std::set<base::Uuid> sent;
  for (const auto& record : cloud->records) {
    auto encoded = record.encode();
    sent.insert(*base::Uuid::parse(encoded.at("content").at("data").at("attempt_id").get<std::string>()));
  }
  EXPECT_EQ(sent, std::set{new_job_});
}

}  // namespace
}  // namespace shell::history_sync

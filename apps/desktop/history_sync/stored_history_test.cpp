/*
 * Drives one StoredHistory through a whole life on a temporary directory with a fake cloud:
 * observe a job, enrol, run, edit, fail and clear. The steps build on each other, so their order
 * matters; the status is read between them to see what each one changed.
 */
#include "apps/desktop/history_sync/stored_history.h"

#include <gtest/gtest.h>

#include "apps/api/account_sync/history/device_for_test.h"
#include "apps/api/account_sync/testing/remote_fake.h"
#include "base/testing/temp_dir.h"

namespace shell::history_sync {
namespace {

using account_sync::history_wire::HistoryMode;
using account_sync::sync::RemoteError;

// The shell's calls reach the stored history: jobs become transcripts, enrolment makes them
// eligible, a pass sends them, the status reads them back, and clearing leaves nothing.
TEST(StoredHistory, TheShellsCallsReachTheStoredHistory) {
  base::testing::TempDir dir;
  StoredHistory h(account_sync::history::History::open_with_accounts(dir / "State" / "account-history",
                                                                     dir / "Accounts"));
  const history::AccountRef account{"demo-project", "u1"};
  const account_sync::sync::AccountRef stored_account{account.project_id, account.uid};
  auto job = account_sync::history::job({.id = 1});
  ASSERT_TRUE(h.observe_changes(h.source_epoch(), {{job.job, job.recorded_at_ms}}).has_value());
  // An account that never enrolled has a status of zeros, not an error or an empty optional.
  EXPECT_EQ(h.status(account).value(), std::optional(history::Status{false, 0, 0, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(h.edit(account, base::Uuid::v4(), "x").error(), history::SyncError{RemoteError::permission_denied});

  account_sync::testing::RemoteFake cloud{"u1"};
  auto still = [] { return true; };
  // Enrolment takes two steps: confirm() needs the id and trust of the offer that preview() made.
  auto offer = h.stored().preview(stored_account, cloud, still, HistoryMode::include_existing);
  ASSERT_TRUE(offer.has_value());
  ASSERT_TRUE(h.stored().confirm(stored_account, cloud, still, offer->id, offer->trust).has_value());
  ASSERT_TRUE(h.run(account, cloud, still).has_value());
  auto status = h.status(account);
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_TRUE((*status)->joined);
  EXPECT_EQ((*status)->copies, 1u);
  EXPECT_EQ(h.copies(account)->rows, 1u);
  EXPECT_TRUE((*status)->last_success_ms.has_value());

  // An edit the cloud refuses for good is counted on its own, not among the skipped jobs.
  auto page = h.stored().local_page(stored_account, std::nullopt);
  ASSERT_TRUE(page.has_value() && page->records.size() == 1);
  auto original = base::Uuid::parse(page->records[0].at("id").get<std::string>());
  ASSERT_TRUE(original.has_value());
  ASSERT_TRUE(h.edit(account, *original, "Edited.").has_value());
  // Stands in front of the cloud and rejects the operation it is asked about, which here is the
  // edit waiting to be sent.
  account_sync::history::Scripted refusing{cloud};
  refusing.answers.push_back([](const account_sync::wire::Operation&) {
    return account_sync::wire::Decision{account_sync::wire::Rejected{account_sync::wire::Refusal::FamilyFull}};
  });
  // The refusal also fails the pass itself, and the counts below show where it is recorded.
  EXPECT_EQ(h.run(account, refusing, still).error(), history::SyncError{RemoteError::permission_denied});
  status = h.status(account);
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_EQ((*status)->refused_edits, 1u);
  EXPECT_EQ((*status)->not_synced, 0u);

  // A failed pass leaves its error in the status, which can still be read.
  cloud.fail_next(RemoteError::offline);
  EXPECT_EQ(h.run(account, cloud, still).error(), history::SyncError{RemoteError::offline});
  EXPECT_EQ((*h.status(account))->error, "offline");

  ASSERT_TRUE(h.clear_local_history().has_value());
  // The same value as before enrolment: clearing also took the joined flag, the last success and
  // the error.
  EXPECT_EQ(h.status(account).value(), std::optional(history::Status{false, 0, 0, 0, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace shell::history_sync

// A device of one account for the history's tests: its own data root, a fake clock, and helpers
// that read and change its documents; the fake cloud enrolled by it; and a remote whose commits a
// test may answer itself.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "apps/api/account_sync/history/finished_jobs_for_test.h"
#include "apps/api/account_sync/history/history.h"
#include "apps/api/account_sync/testing/remote_fake.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace account_sync::history {

using sync::RemoteResult;

using Answer = std::function<RemoteResult<wire::Decision>(const wire::Operation&)>;

// The fake cloud, whose next commits a test may answer itself (or interrupt) before they reach it.
class Scripted final : public sync::Remote {
 public:
  explicit Scripted(sync::Remote& cloud) : cloud_(cloud) {}
  RemoteResult<std::optional<wire::Account>> account() override { return cloud_.account(); }
  RemoteResult<wire::Account> create_account() override { return cloud_.create_account(); }
  RemoteResult<std::optional<wire::Account>> set_consent(const wire::Consent& next) override {
    return cloud_.set_consent(next);
  }
  RemoteResult<std::vector<wire::Record>> records() override { return cloud_.records(); }
  RemoteResult<sync::HistoryPage> history_page(const std::optional<base::Uuid>& after) override {
    if (on_page) on_page();
    if (pages.empty()) return cloud_.history_page(after);
    sync::HistoryPage page = std::move(pages.front());
    pages.pop_front();
    return page;
  }
  RemoteResult<wire::Decision> commit(const wire::Operation& op) override {
    seen.push_back(op);
    if (answers.empty()) return cloud_.commit(op);
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer ? answer(op) : cloud_.commit(op);
  }

  std::deque<Answer> answers;
  // Pages answered in place of the cloud's, and what happens while a page is read.
  std::deque<sync::HistoryPage> pages;
  std::function<void()> on_page;
  std::vector<wire::Operation> seen;

 private:
  sync::Remote& cloud_;
};

// One device of the account "u1", on its own data root, with the cloud enrolled by it.
struct Device {
  base::testing::TempDir dir{"device"};
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<History> history =
      History::open_with_accounts(dir / "State" / "account-history", dir / "Accounts", clock);
  sync::AccountRef account{"demo-project", "u1"};
  std::function<bool()> still = [] { return true; };

  void edit(const std::function<void(State&)>& change) {
    auto held = history->lock();
    auto lease = history->state(account);
    ASSERT_TRUE(lease.has_value());
    change(lease->edit());
    ASSERT_TRUE(history->save(account, *lease).has_value());
  }
  State state() { return *history_disk::read<State>(history->path(account)); }
  Catalog catalog() { return *history_disk::read<Catalog>(history->root() / "catalog.json"); }
  void project(const std::vector<JobInput>& jobs) {
    ASSERT_TRUE(history->observe_changes(history->source_epoch(), jobs).has_value());
  }
  // The catalogue's original of a job.
  base::Uuid original_of(int job_id) {
    const Catalog held = catalog();
    for (const auto& [id, value] : held.records.items()) {
      auto record = decode(value);
      const auto& t = std::get<history_wire::Transcript>(record->content->value);
      if (t.original() && t.original()->attempt_id == id_of(job_id)) return id;
    }
    ADD_FAILURE() << "no original of job " << job_id;
    return {};
  }
  // Joined to the enrolment `enrollment` at epoch 1 and generation 2.
  void join(const base::Uuid& enrollment) {
    edit([&](State& s) {
      s.epoch = 1;
      s.generation = 2;
      s.enrollment = enrollment;
      s.joined = true;
      s.trust = std::string(kTrustMarker);
    });
  }
  RemoteResult<void> run(sync::Remote& remote) { return history->run(account, remote, still); }
};

inline const base::Uuid kEnrollment = id_of(9001);
inline const std::string kTrust(kTrustMarker);

// The account document with transcripts enabled under kEnrollment at generation 2.
inline void enrol(testing::RemoteFake& cloud) {
  auto created = cloud.create_account();
  ASSERT_TRUE(created.has_value());
  wire::Consent consent = created->consent;
  consent.revision += 1;
  consent.transcripts = {{"enabled", true},
                         {"generation", std::uint64_t{2}},
                         {"history", {{"enrollment_id", kEnrollment.to_string()}, {"mode", "include_existing"}}}};
  auto written = cloud.set_consent(consent);
  ASSERT_TRUE(written.has_value() && written->has_value());
}

}  // namespace account_sync::history

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <future>
#include <thread>

#include "apps/api/helper_security/command.h"
#include "apps/desktop/account/cleanup/jobs.h"
#include "apps/desktop/account/google/answers.h"
#include "apps/desktop/account/google/listener.h"
#include "apps/desktop/account/service/service.h"
#include "apps/desktop/account/testing/account_service_stand_in.h"
#include "apps/desktop/account/testing/browser_stand_in.h"
#include "apps/desktop/testing/oauth_stand_in/identity_stand_in.h"
#include "base/clock_fake.h"
#include "base/fs/folder.h"
#include "base/http/url.h"
#include "base/runtime/thread_pool.h"
#include "base/testing/manual_executor.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"
#include "platform/keychain_fake.h"

namespace account {
namespace {

using base::json::Value;
using cleanup::Failure;
using cleanup::Progress;
using lifecycle::Category;
using lifecycle::LocalCopyChoice;
namespace act = cleanup::action;

const base::Uuid kA = *base::Uuid::parse("00000000-0000-4000-8000-00000000000a");
const base::Uuid kB = *base::Uuid::parse("00000000-0000-4000-8000-00000000000b");
const AccountKey kAnn{"vantel-quillo", "uid-ann"};


// Notes the calls in order. They can come from the operation's thread while the test's thread
// reads, hence the mutex and the copy returned by calls().
class Recorder final : public lifecycle::Participant {
 public:
  void suspend(const AccountKey&) override { add("suspend"); }
  std::expected<lifecycle::LocalCopy, lifecycle::ParticipantFailed> local_copy(const AccountKey&) override {
    return lifecycle::LocalCopy{};
  }
  // The comma expression records the call and then answers false.
  bool keep_local_copy(const AccountKey&) override { return add("keep"), false; }
  bool remove_local_copy(const AccountKey&) override { return add("remove"), false; }
  bool apply_fence(const AccountKey&, const lifecycle::Fence& f) override {
    // Gives for example "fence transcripts 12 true", the form the case table compares with.
    add(fmt::format("fence {} {} {}", base::json::enum_text(f.category), f.generation, f.everywhere));
    return true;  // a failing participant does not stop the deletion
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

using Reports = std::vector<std::pair<Progress, std::optional<Failure>>>;

class Sensitive : public ::testing::Test {
 public:
  Service make(AttemptRunner runner = account_stand_in::through_stand_in,
               std::shared_ptr<base::runtime::Executor> tasks = nullptr) {
    ServiceParts parts;
    parts.vault = vault::platform(std::make_shared<platform::KeychainFake>(), dir_.path());
    parts.browser_opener = oauth_stand_in::follow;
    parts.attempt = std::move(runner);
    parts.client = std::make_shared<google::Client>(
        google::Config{"vantel-quillo", identity_.options().api_key, identity_.options().client_id,
                       identity_.options().client_secret},
        google::Endpoints{identity_.base_url(), identity_.base_url(), identity_.base_url(), identity_.base_url()},
        google::Http::create(), clock_);
    parts.tasks = tasks ? tasks : tasks_;
    // The addresses are read now, so a test that replaces service_ has to do it before making the
    // service.
    parts.cleanup_bases = {service_->base_url(), service_->firestore_base()};
    parts.cleanup_api = cleanup::Http::create();
    // Runs on whichever thread reports, the test's own or the operation's, so the list is locked.
    parts.task_hook = [this](const cleanup::Task& task) {
      std::lock_guard lock(hooked_mutex_);
      hooked_.emplace_back(task.state, task.error);
    };
    Service s(std::move(parts));
    // The counter gives Accounts0, Accounts1 and so on, so one service's job files do not turn up
    // in the next one's unfinished().
    s.set_workspace(dir_.path() / ("Accounts" + std::to_string(workspaces_++)));
    s.participants().register_participant(recorder_);
    return s;
  }
  Service signed_in() {
    Service s = make();
    EXPECT_TRUE(s.sign_in(kA, false).has_value());
    // sign_in only queues the attempt; nothing has happened until the executor is run.
    tasks_->run_until_idle();
    EXPECT_EQ(s.snapshot().state, State::signed_in);
    return s;
  }
  // Every report of the receiver so far, after the operation's thread has ended.
  static Reports drain(const Service& s, Service::TaskReceiver& r, std::vector<cleanup::Task>* tasks = nullptr) {
    // Joining first makes the result complete: a report sent after the loop had found the channel
    // empty would be missed.
    s.join_operation();
    Reports out;
    for (;;) {
      auto next = r.try_recv();
      auto* task = std::get_if<cleanup::Task>(&next);
      // Whatever is not a task ends the loop, the empty channel included.
      if (!task) return out;
      if (tasks) tasks->push_back(*task);
      out.emplace_back(task->state, task->error);
    }
  }
  void advance(std::chrono::seconds d) {
    clock_->advance(d);
    identity_.set_now(google::now_seconds(*clock_));
  }

  // Declared first and so destroyed last, after the members below.
  base::testing::TempDir dir_;
  oauth_stand_in::IdentityStandIn identity_;
  // Held by pointer so that each table case can put a new one in its place.
  std::unique_ptr<account_stand_in::AccountServiceStandIn> service_ =
      std::make_unique<account_stand_in::AccountServiceStandIn>();
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  // Built on clock_, which therefore has to be declared before it.
  std::shared_ptr<base::testing::ManualExecutor> tasks_ = std::make_shared<base::testing::ManualExecutor>(clock_);
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  int workspaces_ = 0;  // a fresh workspace for each service made
  std::mutex hooked_mutex_;
  Reports hooked_;  // every report, also those a receiver of 64 would miss
};

// Firestore writes integers as strings in its JSON, which is why the epoch and the revision are
// passed as text.
Value active_document(const char* epoch, const char* revision) {
  return Value{{"fields",
                {{"account_state", {{"stringValue", "active"}}},
                 {"account_epoch", {{"integerValue", epoch}}},
                 {"consent", {{"mapValue", {{"fields", {{"revision", {{"integerValue", revision}}}}}}}}}}}};
}

TEST_F(Sensitive, OperationsWithAFreshTokenAgainstTheStandIn) {
  struct Case {
    const char* name;
    cleanup::Action action;
    LocalCopyChoice choice;
    // Runs before the service is made and may be empty, as may check below.
    std::function<void(account_stand_in::AccountServiceStandIn&)> arrange;
    Reports reports;
    State after;
    std::vector<std::string> participant;
    std::function<void(Sensitive&, const Service&)> check;
  };
  // In the second case the script gives one pending and one running receipt before the completed
  // one. Three receipts are accepted, so the transcripts fence is applied three times, while the
  // dictionary's 4 is ignored because that category was not requested.
  const Case cases[] = {
      {"revocation signs out with the choice applied", act::RevokeSessions{}, LocalCopyChoice::keep, {},
       {{Progress::sending, {}}, {Progress::completed, {}}}, State::guest, {"suspend", "keep"},
       [](Sensitive& t, const Service&) { EXPECT_EQ(t.service_->revocations(), 1u); }},
      {"a category named twice goes once; no document is epoch 1, revision 1",
       act::DeleteCloud{{Category::transcripts, Category::settings, Category::transcripts}, true}, LocalCopyChoice::leave,
       [](auto& s) { s.script({1, 1, "completed", "everywhere", {{"transcripts", 12}, {"dictionary", 4}}, {}}); },
       {{Progress::sending, {}}, {Progress::pending, {}}, {Progress::running, {}}, {Progress::completed, {}}},
       State::signed_in, {"fence transcripts 12 true", "fence transcripts 12 true", "fence transcripts 12 true"},
       [](Sensitive& t, const Service& s) {
         const auto body = Value::parse(t.service_->cleanup_bodies().at(0));
         // The body has the categories once and in a fixed order, not in the order of the action.
         EXPECT_EQ(body["scope"]["categories"], Value::parse(R"(["settings","transcripts"])"));
         EXPECT_EQ(body["account_epoch"], 1);
         EXPECT_EQ(body["expected_consent_revision"], 1);
         EXPECT_EQ(body["effect"], "everywhere");
         EXPECT_TRUE(s.unfinished().empty());  // completed jobs are not listed
       }},
      {"the document's epoch and revision are sent", act::DeleteCloud{{Category::dictionary}, false},
       LocalCopyChoice::leave, [](auto& s) { s.document(200, active_document("+17", "5")); },
       {{Progress::sending, {}}, {Progress::completed, {}}}, State::signed_in, {},
       [](Sensitive& t, const Service&) {
         // The text "+17" is read as a number and sent as 17.
         const auto body = Value::parse(t.service_->cleanup_bodies().at(0));
         EXPECT_EQ(body["account_epoch"], 17);
         EXPECT_EQ(body["expected_consent_revision"], 5);
       }},
      {"an inactive account sends nothing", act::DeleteAccount{}, LocalCopyChoice::leave,
       [](auto& s) {
         // The document is read before the job is saved and the request sent, so a state other
         // than active stops the deletion with no POST.
         auto doc = active_document("1", "1");
         doc["fields"]["account_state"]["stringValue"] = "deleted";
         s.document(200, doc);
       },
       {{Progress::sending, {}}, {Progress::failed, Failure::account_unavailable}}, State::signed_in, {},
       [](Sensitive& t, const Service&) { EXPECT_TRUE(t.service_->cleanup_bodies().empty()); }},
      {"stale_epoch deletes the job file", act::DeleteCloud{{Category::settings}, false}, LocalCopyChoice::leave,
       [](auto& s) { s.replace_next("POST", "/v1/cleanup", base::testing::make_reply(409, R"({"error":"stale_epoch"})")); },
       {{Progress::sending, {}}, {Progress::failed, Failure::stale}}, State::signed_in, {},
       [](Sensitive&, const Service& s) {
         // The file was written before the POST and removed on the 409, so the folder exists and
         // is empty.
         EXPECT_TRUE(base::fs::list_dir(*s.jobs_dir(kAnn)).value().empty());
       }},
      {"503 keeps the job, listed as sending", act::DeleteCloud{{Category::settings}, false}, LocalCopyChoice::remove,
       [](auto& s) { s.replace_next("POST", "/v1/cleanup", base::testing::make_reply(503)); },
       {{Progress::sending, {}}, {Progress::failed, Failure::unavailable}}, State::signed_in, {},
       [](Sensitive&, const Service& s) {
         const auto listed = s.unfinished();
         ASSERT_EQ(listed.size(), 1u);
         // No receipt was ever stored, and a job without one is listed as sending.
         EXPECT_EQ(listed[0].state, Progress::sending);
         EXPECT_EQ(listed[0].action, cleanup::Action(act::DeleteCloud{{Category::settings}, false}));
       }},
      {"a receipt for another operation", act::DeleteCloud{{Category::settings}, false}, LocalCopyChoice::leave,
       [](auto& s) { s.script({0, 0, "completed", "cloud_only", {}, "00000000-0000-4000-8000-0000000000ff"}); },
       {{Progress::sending, {}}, {Progress::failed, Failure::invalid_response}}, State::signed_in, {}, {}},
      {"failed_retryable ends without error", act::DeleteCloud{{Category::settings}, false}, LocalCopyChoice::leave,
       [](auto& s) { s.script({0, 0, "failed_retryable", "cloud_only", {}, {}}); },
       {{Progress::sending, {}}, {Progress::failed_retryable, {}}}, State::signed_in, {},
       [](Sensitive&, const Service& s) { EXPECT_EQ(s.unfinished().at(0).state, Progress::failed_retryable); }},
      {"an account deletion suspends, fences transcripts and signs out", act::DeleteAccount{}, LocalCopyChoice::remove,
       [](auto& s) { s.script({0, 0, "completed", "cloud_only", {{"transcripts", 9}}, {}}); },
       {{Progress::sending, {}}, {Progress::completed, {}}}, State::guest,
       {"suspend", "fence transcripts 9 false", "suspend", "remove"},
       [](Sensitive& t, const Service&) {
         // The participant hears suspend twice: first when the receipt is accepted, before the
         // fence, and again at the sign-out that follows completion. Settings and dictionary have
         // no entry in the receipt and so get no fence.
         EXPECT_EQ(Value::parse(t.service_->cleanup_bodies().at(0))["scope"], Value::parse(R"({"kind":"account"})"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh account service and a fresh signed-in session.
    service_ = std::make_unique<account_stand_in::AccountServiceStandIn>();
    // Replaced before signed_in(), which registers the recorder with the new service.
    recorder_ = std::make_shared<Recorder>();
    if (c.arrange) c.arrange(*service_);
    Service s = signed_in();
    // Subscribed before the start; a later receiver would miss the sending report.
    auto receiver = s.tasks();
    auto id = s.sensitive(kB, c.action, c.choice);
    ASSERT_TRUE(id.has_value());
    // The stand-in's polls are 3 s apart on the fake clock: each time the operation sleeps until its
    // next poll, the clock moves on, until the operation has ended (however slowly a loaded machine
    // brings it to each sleep).
    std::atomic<bool> ended{false};
    // The join blocks, and this thread is needed to move the clock, so a helper does the joining.
    std::thread joiner([&] {
      s.join_operation();
      ended = true;
    });
    while (!ended) {
      // Moves on only when the operation sleeps until exactly three seconds from now. The 50 ms
      // limit brings the loop back to look at ended, since an operation that has finished will not
      // sleep again.
      if (clock_->wait_for_waiter_until(clock_->now() + std::chrono::seconds(3), 1, std::chrono::milliseconds(50)))
        clock_->advance(std::chrono::seconds(3));
    }
    joiner.join();
    std::vector<cleanup::Task> tasks;
    EXPECT_EQ(drain(s, receiver, &tasks), c.reports);
    // The reports carry the id that sensitive() returned, so a caller can match them.
    for (const auto& task : tasks) EXPECT_EQ(task.operation_id, *id);
    EXPECT_EQ(s.snapshot().state, c.after);
    EXPECT_EQ(recorder_->calls(), c.participant);
    if (c.check) c.check(*this, s);
  }
}

TEST_F(Sensitive, WithoutAFreshTokenTheUserConfirmsFirst) {
  Service s = signed_in();
  // One second beyond the 240 that kFreshSignIn allows.
  advance(std::chrono::seconds(241));  // the sign-in is no longer recent
  auto receiver = s.tasks();
  // The empty category list is refused before anything is reported: the drain below shows nothing
  // of it.
  EXPECT_EQ(s.sensitive(kB, act::DeleteCloud{{}, false}, LocalCopyChoice::leave).error(), ErrorKind::unavailable);
  auto id = s.sensitive(kB, act::RevokeSessions{}, LocalCopyChoice::leave);
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(s.snapshot().reauthenticating);
  // Refused for two reasons: an attempt is running and an operation is waiting for it.
  EXPECT_EQ(s.sensitive(kA, act::DeleteAccount{}, LocalCopyChoice::leave).error(), ErrorKind::unavailable);
  // Cancelling the attempt also ends the operation that waits for it, without having sent
  // anything.
  s.cancel(kB);
  EXPECT_EQ(drain(s, receiver), (Reports{{Progress::reauthenticating, {}}, {Progress::failed, Failure::cancelled}}));
  tasks_->run_until_idle();  // the cancelled attempt's own end changes nothing more
  EXPECT_EQ(drain(s, receiver), Reports{});
  EXPECT_EQ(service_->revocations(), 0u);

  // Confirmed: the operation starts with the new token.
  auto again = s.sensitive(kA, act::RevokeSessions{}, LocalCopyChoice::leave);
  ASSERT_TRUE(again.has_value());
  // Running the queue finishes the attempt, and its success starts the operation's thread, which
  // drain then joins.
  tasks_->run_until_idle();
  EXPECT_EQ(drain(s, receiver), (Reports{{Progress::reauthenticating, {}}, {Progress::sending, {}}, {Progress::completed, {}}}));
  EXPECT_EQ(service_->revocations(), 1u);
  EXPECT_EQ(s.snapshot().state, State::guest);
}

TEST_F(Sensitive, WithoutAccountOrServiceBaseNothingStarts) {
  Service s = make();
  // Everything is configured here; what is missing is an account.
  EXPECT_EQ(s.sensitive(kA, act::RevokeSessions{}, LocalCopyChoice::leave).error(), ErrorKind::unavailable);
  EXPECT_TRUE(s.unfinished().empty());
  EXPECT_TRUE(s.cleanup_configured());
  ServiceParts parts;
  parts.vault = vault::platform(std::make_shared<platform::KeychainFake>(), dir_.path());
  // The api is present, so the missing service base alone makes cleanup_configured() false.
  parts.cleanup_bases = {std::nullopt, service_->firestore_base()};
  parts.cleanup_api = cleanup::Http::create();
  Service unconfigured(std::move(parts));
  EXPECT_FALSE(unconfigured.cleanup_configured());
  EXPECT_EQ(unconfigured.sensitive(kA, act::RevokeSessions{}, LocalCopyChoice::leave).error(), ErrorKind::not_configured);
}

TEST_F(Sensitive, AReceiptThatStaysPendingGivesExactly200StatusRequests) {
  // Far more pending answers than the 200 requests allowed, so the completed state is never
  // reached.
  service_->script({1000000, 0, "completed", "cloud_only", {}, {}});
  Service s = signed_in();
  auto receiver = s.tasks();
  ASSERT_TRUE(s.sensitive(kB, act::DeleteCloud{{Category::dictionary}, false}, LocalCopyChoice::leave).has_value());
  for (int i = 0; i < 200; ++i) {
    // The clock may move only once the operation is asleep. Moved earlier, it would set the next
    // wake-up three seconds later than this loop expects.
    ASSERT_TRUE(clock_->wait_for_waiter_until(clock_->now() + std::chrono::seconds(3), 1)) << i;
    clock_->advance(std::chrono::seconds(3));
  }
  s.join_operation();
  // Taken from the hook because a receiver keeps 64 reports and there are 202. No lock is needed
  // after the join.
  const Reports reports = hooked_;
  EXPECT_EQ(service_->status_requests(), 200u);
  ASSERT_EQ(reports.size(), 202u);  // sending, 200 times pending before a wait, the final pending
  EXPECT_EQ(reports.back(), (std::pair<Progress, std::optional<Failure>>{Progress::pending, std::nullopt}));
  // The last receipt is stored, so giving up on polling leaves a job that can be retried.
  EXPECT_EQ(s.unfinished().at(0).state, Progress::pending);
}

TEST_F(Sensitive, ARetrySendsTheStoredBodyUnderTheSameIdWithoutReadingTheDocument) {
  // The first POST fails in a way that keeps the job file, which the retry needs.
  service_->replace_next("POST", "/v1/cleanup", base::testing::make_reply(503));
  service_->document(200, active_document("4", "2"));
  Service s = signed_in();
  auto receiver = s.tasks();
  auto id = s.sensitive(kB, act::DeleteCloud{{Category::settings, Category::dictionary}, true}, LocalCopyChoice::keep);
  ASSERT_TRUE(id.has_value());
  drain(s, receiver);
  ASSERT_EQ(service_->document_reads(), 1u);
  // kA is an attempt id here, and no job is stored under it.
  EXPECT_EQ(s.sensitive(kA, act::Retry{kA}, LocalCopyChoice::leave).error(), ErrorKind::unavailable);  // no such job

  std::vector<cleanup::Task> tasks;
  // The retry returns the first operation's id. The kA given as the attempt id goes unused, since
  // the token is still fresh and no browser attempt is needed.
  ASSERT_EQ(s.sensitive(kA, act::Retry{*id}, LocalCopyChoice::leave), *id);
  EXPECT_EQ(drain(s, receiver, &tasks), (Reports{{Progress::sending, {}}, {Progress::completed, {}}}));
  // The reports name the stored deletion, not the retry.
  EXPECT_EQ(tasks.at(0).action, cleanup::Action(act::DeleteCloud{{Category::settings, Category::dictionary}, true}));
  // Still one read, from the first run.
  EXPECT_EQ(service_->document_reads(), 1u);
  const auto bodies = service_->cleanup_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // Compared as raw text, so even a changed key order would fail.
  EXPECT_EQ(bodies[0], bodies[1]);
  EXPECT_EQ(Value::parse(bodies[1])["operation_id"], id->to_string());
  EXPECT_EQ(service_->jobs_created(), 1u);
  const auto job = cleanup::load_job(*s.jobs_dir(kAnn), *id);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->local_copy, LocalCopyChoice::keep);  // the stored choice, not the retry's
}

TEST_F(Sensitive, AProcessKilledWhilePollingLeavesAJobThatARetryResumesOnce) {
  // One pending receipt and then completed, so the child has one poll to wait for, and that is
  // where it is killed.
  service_->script({1, 0, "completed", "everywhere", {}, {}});
  const auto root = dir_.path() / "Accounts-crash";
  auto child = helper_security::Command(PZ_OPERATION_CHILD)
                   .arg(identity_.base_url())
                   .arg(service_->base_url())
                   .arg(service_->firestore_base())
                   .arg(root.string())
                   .stdin_(helper_security::Stdio::pipe)
                   .stdout_(helper_security::Stdio::pipe)
                   .spawn();
  ASSERT_TRUE(child.has_value());
  std::string said;
  char buffer[64];
  while (said.find('\n') == std::string::npos) {
    auto n = child->stdout_pipe().read(buffer);
    // A child that exits early closes the pipe, which ends the loop; the comparison below then
    // fails instead of the test hanging.
    if (!n || *n == 0) break;
    said.append(buffer, *n);
  }
  ASSERT_EQ(said, "polling\n");
  // SIGKILL cannot be caught, so no cleanup code runs in the child and what remains is what it had
  // already saved.
  ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
  const auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  // Shows that the signal ended the child and that it had not exited by itself before.
  EXPECT_TRUE(WIFSIGNALED(*status));

  Service s = signed_in();
  // Changed to the child's workspace, so its job files are the ones listed and retried.
  s.set_workspace(root);
  const auto listed = s.unfinished();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].state, Progress::pending);  // the state of its last receipt
  auto receiver = s.tasks();
  ASSERT_EQ(s.sensitive(kA, act::Retry{listed[0].operation_id}, LocalCopyChoice::leave), listed[0].operation_id);
  // The retry gets a pending receipt first and sleeps once before the status request that brings
  // completed.
  ASSERT_TRUE(clock_->wait_for_waiter_until(clock_->now() + std::chrono::seconds(3), 1));
  clock_->advance(std::chrono::seconds(3));
  EXPECT_EQ(drain(s, receiver), (Reports{{Progress::sending, {}}, {Progress::pending, {}}, {Progress::completed, {}}}));
  const auto bodies = service_->cleanup_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], bodies[1]);
  // Two POSTs with the same id and body made one job at the service, which is what lets a retry
  // follow a crash.
  EXPECT_EQ(service_->jobs_created(), 1u);
  EXPECT_TRUE(s.unfinished().empty());
}

// The browser attempt through the real loopback listener, the stand-in browser following the
// redirect.
class SensitiveThroughTheListener : public Sensitive {
 public:
  // An attempt task may hold the service last: the pools end here, on the test's thread.
  ~SensitiveThroughTheListener() override {
    pool_->join();
    blocking_->join();
  }

 protected:
  Service make_listening() {
    google::ListenerOptions options;
    options.blocking = blocking_;
    // The options are captured by value, so the runner stays valid after this function has
    // returned.
    return make([options](const google::Client& c, const BrowserOpener& opener,
                          std::stop_token stop) { return google::run_attempt(c, opener, stop, options); },
                pool_);
  }
  Service signed_in_listening(Service::TaskReceiver& tasks_out) {
    Service s = make_listening();
    // Subscribed before the sign-in, which may finish on a pool thread before sign_in returns
    // here.
    auto [snapshot, events] = s.subscribe();
    EXPECT_TRUE(s.sign_in(kA, false).has_value());
    wait_finished(events);
    tasks_out = s.tasks();
    return s;
  }
  static void wait_finished(Service::Receiver& events) {
    for (;;) {
      // The limit runs on the system clock, because the fake one stands still until the test moves
      // it.
      auto next = events.recv_until(*base::system_clock(), base::system_clock()->now() + base::testing::kWait, {});
      // A failed ASSERT returns from this helper only; the calling test goes on.
      ASSERT_TRUE(std::holds_alternative<Event>(next));
      if (std::holds_alternative<SignInFinished>(std::get<Event>(next).kind)) return;
    }
  }
  static cleanup::Task next_task(Service::TaskReceiver& r) {
    auto next = r.recv_until(*base::system_clock(), base::system_clock()->now() + base::testing::kWait, {});
    EXPECT_TRUE(std::holds_alternative<cleanup::Task>(next));
    // On a timeout the caller gets an empty task and its own checks fail, instead of std::get
    // throwing.
    return std::holds_alternative<cleanup::Task>(next) ? std::get<cleanup::Task>(next) : cleanup::Task{};
  }
  std::shared_ptr<base::runtime::ThreadPool> blocking_ = std::make_shared<base::runtime::ThreadPool>(2, "opener");
  std::shared_ptr<base::runtime::ThreadPool> pool_ = std::make_shared<base::runtime::ThreadPool>(2, "attempts");
};

TEST_F(SensitiveThroughTheListener, TheConfirmedSessionsFreshTokenStartsTheOperation) {
  // Only gives the variable a value to start with; signed_in_listening replaces it with the
  // receiver of the real service.
  Service::TaskReceiver tasks = Service(ServiceParts{}).tasks();
  Service s = signed_in_listening(tasks);
  advance(std::chrono::seconds(241));
  auto id = s.sensitive(kB, act::RevokeSessions{}, LocalCopyChoice::leave);
  ASSERT_TRUE(id.has_value());
  // Each call waits for the next report, as here the pool threads run the attempt and there is no
  // queue for the test to run.
  EXPECT_EQ(next_task(tasks).state, Progress::reauthenticating);
  EXPECT_EQ(next_task(tasks).state, Progress::sending);
  EXPECT_EQ(next_task(tasks).state, Progress::completed);
  EXPECT_EQ(service_->revocations(), 1u);
  s.join_operation();
}

TEST_F(SensitiveThroughTheListener, AConfirmationByAnotherAccountSendsNothing) {
  Service::TaskReceiver tasks = Service(ServiceParts{}).tasks();
  Service s = signed_in_listening(tasks);
  advance(std::chrono::seconds(241));
  // The token's claim and the answer's localId are changed together, so the reply is consistently
  // Bob's and what fails is the comparison with Ann.
  identity_.on_firebase_claims([](Value& claims) { claims["sub"] = "uid-bob"; });
  identity_.on_answer(oauth_stand_in::Endpoint::sign_in_with_idp, [](Value& answer) { answer["localId"] = "uid-bob"; });
  ASSERT_TRUE(s.sensitive(kB, act::DeleteAccount{}, LocalCopyChoice::leave).has_value());
  EXPECT_EQ(next_task(tasks).state, Progress::reauthenticating);
  const auto last = next_task(tasks);
  EXPECT_EQ(last.state, Progress::failed);
  // To the waiting operation a confirmation by the wrong account looks the same as a cancelled
  // one.
  EXPECT_EQ(last.error, Failure::cancelled);
  // No document read means the operation did not begin: for a new deletion that is its first
  // request.
  EXPECT_EQ(service_->document_reads(), 0u);
  EXPECT_TRUE(service_->cleanup_bodies().empty());
  // The refused confirmation leaves Ann's session in place.
  EXPECT_EQ(s.snapshot().account_key, kAnn);
}

}  // namespace
}  // namespace account

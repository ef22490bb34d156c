// Starting runs, recorded runs and delivery, over the scripted text client and a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "apps/api/cleanup/modes/captured.h"
#include "apps/api/cleanup/modes/retention.h"
#include "apps/api/cleanup/modes/service_fixture.h"
#include "apps/api/cleanup/modes/testing/scripted_replies.h"
#include "apps/api/private_files/private_files.h"
#include "base/fs/read.h"
#include "base/fs/status.h"
#include "base/testing/wait.h"

namespace cleanup::modes {
namespace {

using testing::kModel;
using testing::profile_of;
using testing::ServiceFixture;
using transcription::ErrorCode;
using transcription::Result;

bool present(const std::filesystem::path& path) { return *base::fs::is_present(path); }

// Gives a visible placeholder for a pending or failed attempt, so a comparison fails with a
// readable message instead of reading a state that is not there.
std::string text_of(const ProcessingAttempt& attempt) {
  auto* done = std::get_if<attempt_state::Succeeded>(&attempt.state);
  return done ? done->text : "<not succeeded>";
}

// A model request that waits until the test lets it go (or is stopped), counting the calls.
struct HeldModel {
  std::mutex mutex;
  std::condition_variable_any cv;
  // Guarded by mutex and never reset, so calls made after the release answer at once.
  bool released = false;
  std::atomic<int> calls = 0;
  std::latch first{1};
  std::string answer = R"({"spans":["Hello there."]})";

  // The handler captures this object by pointer, so the object must outlive the calls made through
  // it.
  ProcessorFake::Handler handler() {
    return [this](const ProcessorFake::Call&, std::stop_token stop) -> transcription::Result<std::string> {
      // Only the first call may count the latch down, since taking a latch below zero is
      // undefined.
      if (calls++ == 0) first.count_down();
      std::unique_lock lock(mutex);
      cv.wait(lock, stop, [&] { return released; });
      // The wait ends on a release or on a stop request, and this flag tells which. When both have
      // happened, the release wins and the answer is returned.
      if (!released)
        return std::unexpected(cleanup::failure(ErrorCode::provider_failed, "Stopped.", transcription::Retry::yes));
      return answer;
    };
  }
  // Taking the mutex also publishes an answer changed just before the release: handlers read it
  // under the same lock after they see the flag.
  void release() {
    std::lock_guard g(mutex);
    released = true;
    cv.notify_all();
  }
};

// A start is identified by its operation id. Repeating it with the same input returns the same
// attempt, while the same id with a different profile revision is a conflict, even though the
// first run has long finished.
TEST(ModeStart, RegularCompletesAtOnceAndRepeatsJoin) {
  ServiceFixture f;
  auto job = f.job("hello there");
  auto regular = profile_of(ModeKind::regular);
  auto request = f.request(regular, {"Mail", "sel", "clip"});
  // Subscribed before the start, because the check below expects the start itself to have
  // announced a change.
  auto receiver = f.service->subscribe();
  auto started = f.service->start_with_profile(job.id, request, std::nullopt);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  EXPECT_EQ(text_of(*started), "hello there");
  EXPECT_FALSE(std::holds_alternative<base::sync::Broadcast<std::uint64_t>::Empty>(receiver.try_recv()));
  EXPECT_TRUE(f.processor->calls().empty());
  // The operation id is not the job id, so the job's `selected` names it.
  EXPECT_EQ(*base::fs::read_file(f.job_dir(job.id) / "selected"), "\"" + request.operation_id.to_string() + "\"");

  auto joined = f.service->start_with_profile(job.id, request, std::nullopt);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, *started);
  auto changed = request;
  changed.profile_revision += 1;
  auto conflict = f.service->start_with_profile(job.id, changed, std::nullopt);
  ASSERT_FALSE(conflict.has_value());
  EXPECT_EQ(conflict.error().code, ErrorCode::idempotency_conflict);
  EXPECT_EQ(conflict.error().message, "This operation ID was already used with different input.");
}

// Each refusal is checked twice: for its message, and for the absence of an attempt file, so a
// refused start leaves nothing that a later read could take for a run.
TEST(ModeStart, RefusalsWriteNothing) {
  ServiceFixture f;
  auto job = f.job();
  auto command = profile_of(ModeKind::command);
  struct Case {
    const char* name;
    base::Uuid job_id;
    ProcessRequest request;
    const char* message;
  };
  auto moved_on = f.request(profile_of(ModeKind::regular));
  moved_on.profile_revision = 7;
  // This second job is put back as Queued and serves two cases. Command without a selection fails
  // on the selection although the transcript is not ready either, which fixes the order of the two
  // checks.
  transcription::Job queued = f.job();
  queued.status = transcription::job_status::Queued{};
  f.jobs->put(queued);
  const std::vector<Case> cases = {
      {"unknown job", base::Uuid::v4(), f.request(command, {"", "x", ""}), "Transcription job was not found."},
      {"stored revision moved on", job.id, moved_on, "The selected mode changed. Reload it before processing."},
      {"command without a selection", queued.id, f.request(command), "Command mode needs explicitly selected target text."},
      {"transcript not ready", queued.id, f.request(profile_of(ModeKind::regular)),
       "Processing requires a successful saved transcript."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = f.service->start_with_profile(c.job_id, c.request, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_FALSE(present(f.service->attempt_path(c.job_id, c.request.operation_id)));
  }
}

// The held model keeps both runs pending, so both slots stay taken while the third start and the
// repeated one are tried.
TEST(ModeStart, SuperRunsInTheBackgroundAndAThirdStartIsBusy) {
  ServiceFixture f;
  HeldModel model;
  f.processor->set_handler(model.handler());
  auto super = profile_of(ModeKind::super);
  auto job = f.job("hello there");
  std::vector<ProcessRequest> requests;
  for (int i = 0; i < 2; ++i) {
    requests.push_back(ProcessRequest{base::Uuid::v4(), super.id, super.revision, {}});
    // The result of this early start is not checked. The same requests are started again once the
    // snapshot is bound, and only those starts are asserted.
    auto pending = f.service->start_with_profile(job.id, requests.back(), super);
    (void)pending;
  }
  // A profile passed in needs the recording's snapshot; bind it and start again.
  ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, super, {}, false).has_value());
  for (const auto& request : requests) {
    auto pending = f.service->start_with_profile(job.id, request, super);
    ASSERT_TRUE(pending.has_value()) << pending.error().message;
    EXPECT_TRUE(std::holds_alternative<attempt_state::Pending>(pending->state));
  }
  // A fresh operation id makes this a new run that needs a slot of its own, and two are already in
  // use.
  auto third = f.service->start_with_profile(job.id, f.request(super), super);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().code, ErrorCode::rate_limited);
  EXPECT_EQ(third.error().message, "Text processing is busy; retry from the saved transcript.");
  // A join is no new run and is never busy.
  EXPECT_TRUE(f.service->start_with_profile(job.id, requests[0], super).has_value());

  model.release();
  for (const auto& request : requests) {
    auto done = f.finished(job.id, request.operation_id);
    EXPECT_EQ(text_of(done), "Hello there.");
    EXPECT_FALSE(done.diagnostics.original_used);
  }
}

// The model is never released, so both runs can end only by their deadlines. The same timeout has
// two outcomes: Super succeeds with the original text and records why, while Command ends as
// Failed.
TEST(ModeStart, TimedOutSuperKeepsTheOriginalAndCommandFails) {
  ServiceFixture f;
  HeldModel model;
  f.processor->set_handler(model.handler());
  auto job = f.job("hello there");
  auto super = profile_of(ModeKind::super);
  auto command = profile_of(ModeKind::command);
  auto super_request = f.request(super);
  auto command_request = f.request(command, {"", "fix this", ""});
  // Profiles passed in (the built-ins stored in the catalogue name no model) need a snapshot.
  ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, super, {}, false).has_value());
  ASSERT_TRUE(f.service->start_with_profile(job.id, super_request, super).has_value());
  ASSERT_TRUE(f.service->start_with_profile(job.id, command_request, command).has_value());
  ASSERT_TRUE(f.clock->wait_for_waiters(4));  // each run: its deadline and its model request
  // One jump crosses both deadlines, which is why all four waits must be registered first: a wait
  // that began after it would count from the new time.
  f.clock->advance(std::chrono::seconds(121));  // past both deadlines (3 s and 120 s)

  auto kept = f.finished(job.id, super_request.operation_id);
  EXPECT_EQ(text_of(kept), "hello there");
  EXPECT_TRUE(kept.diagnostics.original_used);
  EXPECT_EQ(kept.diagnostics.original_reason, ErrorCode::provider_timeout) << base::json::to_text(kept);
  auto failed = f.finished(job.id, command_request.operation_id);
  ASSERT_TRUE(std::holds_alternative<attempt_state::Failed>(failed.state));
  EXPECT_EQ(std::get<attempt_state::Failed>(failed.state).error.message,
            "Text processing timed out. Retry from the saved transcript.");
}

// A text client that throws ends the run, not the process: Super delivers the original, Command
// fails with the sentence for a broken run, and both give their slots back.
TEST(ModeStart, AThrowingTextClientEndsTheAttemptAndFreesItsSlot) {
  ServiceFixture f;
  f.processor->set_handler([](const ProcessorFake::Call&, std::stop_token) -> transcription::Result<std::string> {
    throw std::runtime_error("client broke");
  });
  auto job = f.job("hello there");
  auto super = profile_of(ModeKind::super);
  auto command = profile_of(ModeKind::command);
  // Bound once: the snapshot belongs to the recording, so it serves both modes and both rounds.
  ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, super, {}, false).has_value());
  for (int round = 0; round < 2; ++round) {  // the second round finds both slots free again
    auto super_request = f.request(super);
    auto command_request = f.request(command, {"", "fix this", ""});
    ASSERT_TRUE(f.service->start_with_profile(job.id, super_request, super).has_value());
    ASSERT_TRUE(f.service->start_with_profile(job.id, command_request, command).has_value());

    // Both attempts must be finished before the next round. If one of the two slots were then
    // still held, one of the next two starts would be refused as busy.
    auto kept = f.finished(job.id, super_request.operation_id);
    EXPECT_EQ(text_of(kept), "hello there");
    EXPECT_TRUE(kept.diagnostics.original_used);
    EXPECT_EQ(kept.diagnostics.original_reason, ErrorCode::provider_failed);
    auto failed = f.finished(job.id, command_request.operation_id);
    ASSERT_TRUE(std::holds_alternative<attempt_state::Failed>(failed.state)) << base::json::to_text(failed);
    EXPECT_EQ(std::get<attempt_state::Failed>(failed.state).error.code, ErrorCode::provider_failed);
    EXPECT_EQ(std::get<attempt_state::Failed>(failed.state).error.message,
              "Text processing stopped unexpectedly. Original text is retained.");
  }
}

// Compares two views of one running attempt: the live view already shows the request in flight,
// while the stored file does not list it yet.
TEST(ModeStart, ARunningAttemptShowsItsModelRequestWhileItIsInFlight) {
  ServiceFixture f;
  HeldModel model;
  f.processor->set_handler(model.handler());
  auto job = f.job("hello there");
  ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, profile_of(ModeKind::super), {}, false).has_value());
  ASSERT_TRUE(f.service->start_recorded(job.id).has_value());
  // start_recorded does not wait for the model, so the test waits here until the request has
  // reached it; otherwise the live view might still have no request to show.
  model.first.wait();

  auto live = f.service->live_processing(job.id);
  ASSERT_TRUE(live.has_value() && live->attempt.has_value());
  EXPECT_TRUE(std::holds_alternative<attempt_state::Pending>(live->attempt->state));
  const auto& requests = live->attempt->diagnostics.model_attempts;
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].selection, kModel);
  EXPECT_EQ(requests[0].role, "primary");
  // A recorded run uses the job id as its attempt id, hence the same id twice in the path.
  EXPECT_EQ(requests[0].state, "pending");
  // The file keeps what the start wrote until the outcome replaces it.
  auto stored = *private_files::read_json<ProcessingAttempt>(f.service->attempt_path(job.id, job.id));
  EXPECT_TRUE(stored.diagnostics.model_attempts.empty());

  model.release();
  auto done = f.finished(job.id, job.id);
  ASSERT_EQ(done.diagnostics.model_attempts.size(), 1u);
  EXPECT_EQ(done.diagnostics.model_attempts[0].state, "succeeded");
}

// A recording without a snapshot is not an error: the call succeeds with an empty optional and
// creates no job directory. With a snapshot, the second call returns the attempt of the first
// instead of running again.
TEST(ModeRecorded, NothingWithoutASnapshotAndOnceWithOne) {
  ServiceFixture f;
  auto job = f.job("hello there");
  auto none = f.service->recorded_run(job.id);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(present(f.job_dir(job.id)));

  ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, profile_of(ModeKind::regular), {}, false).has_value());
  auto first = f.service->recorded_run(job.id);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ((*first)->id, job.id);
  // The attempt carries the job's own id, so no file is needed to name it, unlike a run started
  // with an operation id of its own.
  EXPECT_FALSE(present(f.job_dir(job.id) / "selected"));
  auto second = f.service->recorded_run(job.id);
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ(**second, **first);
}

// Super can still deliver the transcript without its context, so it succeeds with the original
// text and the reason interrupted. Command has no such way out and fails. In neither case is the
// model asked.
TEST(ModeRecorded, AContextThatNeverArrivesGivesTheOriginalOrAFailure) {
  for (auto kind : {ModeKind::super, ModeKind::command}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ServiceFixture f;
    auto job = f.job("hello there");
    // The last argument marks the context as still to come, which is what makes the recorded run
    // wait.
    ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, profile_of(kind), {}, true).has_value());
    std::optional<Result<std::optional<ProcessingAttempt>>> outcome;
    // recorded_run blocks until the context arrives or the wait runs out, so it needs its own
    // thread while this one moves the clock.
    std::jthread caller([&] { outcome = f.service->recorded_run(job.id); });
    ASSERT_TRUE(f.clock->wait_for_waiters(1));
    f.clock->advance(std::chrono::seconds(5));
    caller.join();
    ASSERT_TRUE(outcome && outcome->has_value() && (*outcome)->has_value());
    // Three layers are unwrapped: the local optional, the Result and the optional attempt inside
    // it. The assertion above has checked each of them.
    const auto& attempt = ***outcome;
    if (kind == ModeKind::super) {
      EXPECT_EQ(text_of(attempt), "hello there");
      EXPECT_EQ(attempt.diagnostics.original_reason, ErrorCode::interrupted);
    } else {
      ASSERT_TRUE(std::holds_alternative<attempt_state::Failed>(attempt.state));
      EXPECT_EQ(std::get<attempt_state::Failed>(attempt.state).error.message,
                "Original context is unavailable. Process the saved transcript with fresh context, or start a new "
                "dictation.");
    }
    EXPECT_TRUE(f.processor->calls().empty());
    // The snapshot itself stays and is marked as erased, so the mode remains known after the
    // context is given up.
    EXPECT_TRUE((*f.service->captured_mode(job.request.recording_id))->context_erased);
  }
}

// Handing a job over must be repeatable: 100 jobs cause 100 requests, and 200 more hand-offs after
// two reopenings add none.
TEST(ModeRecorded, HandingOffProcessedJobsAgainNeverAsksTheModelAgain) {
  ServiceFixture f;
  f.processor->set_handler([](const ProcessorFake::Call&, std::stop_token) -> transcription::Result<std::string> {
    return std::string(R"({"spans":["Hello there."]})");
  });
  auto super = profile_of(ModeKind::super);
  std::vector<transcription::Job> jobs;
  for (int i = 0; i < 100; ++i) {
    jobs.push_back(f.job("hello there"));
    ASSERT_TRUE(f.service->bind_capture(jobs.back().request.recording_id, super, {}, false).has_value());
  }
  for (const auto& job : jobs) {
    ASSERT_TRUE(f.service->start_recorded(job.id).has_value());
    f.finished(job.id, job.id);  // runs are capped at two at a time
  }
  const auto asked = f.processor->calls().size();
  EXPECT_EQ(asked, 100u);
  // Every later start of the process hands them all over again.
  for (int restart = 0; restart < 2; ++restart) {
    f.reopen();
    // Each hand-off must still report success; finding the work already done is not an error.
    for (const auto& job : jobs) ASSERT_TRUE(f.service->start_recorded(job.id).has_value());
  }
  EXPECT_EQ(f.processor->calls().size(), asked);
}

// Lets the release of `recording` catch up (when it has a draft entry), so a later offer that is
// accepted starts its draft at once.
void catch_up_release(ServiceFixture& f, const base::Uuid& recording) {
  f.service->release_draft(recording);
  // A recording without a draft entry has nothing to catch up, and waiting for it would run until
  // the time limit and fail.
  if (!f.service->drafts().has_entry(recording)) return;
  // The catch-up thread may not wait on the clock yet, and other waiters (the storage budget's
  // refresh) make counting them unreliable: move time on until the catch-up has happened.
  const auto until = std::chrono::steady_clock::now() + base::testing::kWait;
  // The limit is in real time because the fake clock moves only when this loop moves it and could
  // not end a stuck loop.
  while (!f.service->drafts().caught_up(recording) && std::chrono::steady_clock::now() < until) {
    // Each step moves the full catch-up time, so a single step is enough once the thread is
    // waiting; earlier steps do no harm.
    f.clock->advance(speculative::kCatchUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A fatal assertion leaves only this helper, not the test that called it, so callers wrap the
  // call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(f.service->drafts().caught_up(recording));
}

TEST(ModeDrafts, ALivePreviewOfferedBeforeTheReleaseServesTheFinalRun) {
  ServiceFixture f;
  testing::ScriptedReplies replies(*f.processor);
  auto super = profile_of(ModeKind::super);
  // The rest depends on this profile setting: the next test shows that a profile without it starts
  // no draft.
  ASSERT_TRUE(super.process_while_speaking);
  auto job = f.job("send the report to anna");
  const auto recording = job.request.recording_id;
  ASSERT_TRUE(f.service->bind_capture(recording, super, {"Mail", "", ""}, false).has_value());

  // The preview has the same text and vocabulary as the final job, so the draft's request fits the
  // final run.
  f.service->prepare_draft(recording, "send the report to anna", job.request.options.vocabulary);
  EXPECT_FALSE(f.service->drafts().draft_started(recording));  // not before the release is caught up
  ASSERT_NO_FATAL_FAILURE(catch_up_release(f, recording));
  ASSERT_TRUE(replies.wait_calls(1));

  // The final transcript equals the preview: the automatic run awaits the draft instead of asking.
  ASSERT_TRUE(f.service->start_recorded(job.id).has_value());
  // Answered only after the recorded run has started, so the run meets a draft still in flight and
  // has to wait for it.
  replies.answer(kModel.model, R"({"spans":["Send the report to Anna."]})");
  auto done = f.finished(job.id, job.id);
  EXPECT_EQ(text_of(done), "Send the report to Anna.");
  EXPECT_TRUE(done.diagnostics.reused_draft);
  EXPECT_TRUE(done.diagnostics.prepared_at_release);
  // The one call is the draft's own; a second would mean that the final run had asked again.
  EXPECT_EQ(f.processor->calls().size(), 1u);
}

// The first case is the control: it starts a draft, and the others each change one condition and
// must not. The length cases mark the limit after trimming: "twelve bytes" has 12 bytes and
// starts, "eleven byte" has 11 and does not.
TEST(ModeDrafts, PreviewsThatCannotServeTheFinalRunStartNothing) {
  const auto speaking = profile_of(ModeKind::super);
  auto quiet = speaking;
  quiet.process_while_speaking = false;
  auto local = speaking;
  local.text_model = transcription::ModelSelection{transcription::ProviderId::local, "small"};
  // delivered binds the snapshot with its context, pending leaves the context open, and
  // never_arrived opens it and then completes it with nothing.
  enum class Context { delivered, pending, never_arrived };
  struct Case {
    const char* name;
    ModeProfile profile;
    Context context;
    std::string text;
    bool started;
  };
  const std::vector<Case> cases = {
      {"super processing while speaking", speaking, Context::delivered, "  twelve bytes  ", true},
      {"regular", profile_of(ModeKind::regular), Context::delivered, "send the report to anna", false},
      {"command", profile_of(ModeKind::command), Context::delivered, "send the report to anna", false},
      {"not processing while speaking", quiet, Context::delivered, "send the report to anna", false},
      {"local text model", local, Context::delivered, "send the report to anna", false},
      {"context still pending", speaking, Context::pending, "send the report to anna", false},
      {"context never arrived", speaking, Context::never_arrived, "send the report to anna", false},
      {"eleven bytes once trimmed", speaking, Context::delivered, "  eleven byte  ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceFixture f;
    const auto recording = base::Uuid::v4();
    const ContextSnapshot selected{"", "the selection", ""};  // Command needs one
    auto bound = f.service->bind_capture(recording, c.profile, selected, c.context != Context::delivered);
    ASSERT_TRUE(bound.has_value()) << bound.error().message;
    if (c.context == Context::never_arrived) {
      ASSERT_TRUE(f.service->complete_context_capture(recording, std::nullopt).has_value());
    }
    // The release is caught up before the preview is offered, the reverse of the previous test. An
    // accepted offer then starts its draft at once, and the result can be read without waiting.
    ASSERT_NO_FATAL_FAILURE(catch_up_release(f, recording));
    f.service->prepare_draft(recording, c.text, {});
    EXPECT_EQ(f.service->drafts().draft_started(recording), c.started);
  }
}

// original_used decides first: with it set, the three refused sentences of the authentication case
// are not mentioned. An error code without a sentence of its own gives the same general notice as
// no code at all. Without it, the sentence count chooses between no notice, the singular and the
// plural.
TEST(ModeDelivery, NoticeTexts) {
  struct Case {
    bool original_used;
    std::optional<ErrorCode> reason;
    std::uint32_t sentences;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases = {
      {true, ErrorCode::provider_timeout, 0, "The polishing model took too long, so your original was used."},
      {true, ErrorCode::authentication_failed, 3, "The polishing provider rejected your key, so your original was used."},
      {true, ErrorCode::rate_limited, 0, "The polishing model hit its rate limit, so your original was used."},
      {true, ErrorCode::invalid_provider_response, 0, "Quillo's check refused the model's answer, so your original was used."},
      {true, ErrorCode::interrupted, 0, "Polishing was interrupted, so your original was used."},
      {true, ErrorCode::not_implemented, 0, "The polishing model could not answer, so your original was used."},
      {true, std::nullopt, 0, "The polishing model could not answer, so your original was used."},
      {false, std::nullopt, 0, std::nullopt},
      {false, std::nullopt, 1, "Polished, except 1 sentence Quillo's check refused; it stays as you said it."},
      {false, std::nullopt, 2, "Polished, except 2 sentences Quillo's check refused; they stay as you said them."},
  };
  for (const auto& c : cases) {
    diagnostics::Diagnostics d;
    d.original_used = c.original_used;
    d.original_reason = c.reason;
    d.original_sentences = c.sentences;
    EXPECT_EQ(captured::delivery_notice(d), c.notice);
  }
}

// Delivery does not depend on a mode having been bound: the finished transcript is handed over and
// no job directory appears. A job still transcribing is refused instead of being waited for.
TEST(ModeDelivery, WithoutASnapshotTheProcessedTranscriptAndNothingWritten) {
  ServiceFixture f;
  auto job = f.job("hello there");
  auto prepared = f.service->prepare_delivery(job.id);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  EXPECT_EQ(prepared->text, "hello there");
  EXPECT_FALSE(prepared->original_used);
  EXPECT_FALSE(prepared->notice.has_value());
  EXPECT_FALSE(present(f.job_dir(job.id)));

  transcription::Job transcribing = f.job();
  transcribing.status = transcription::job_status::Transcribing{};
  f.jobs->put(transcribing);
  auto early = f.service->prepare_delivery(transcribing.id);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message, "Transcription has not completed.");
}

TEST(ModeDelivery, WaitsForThePendingRunThenRecordsTheReceipt) {
  ServiceFixture f;
  HeldModel model;
  f.processor->set_handler(model.handler());
  auto job = f.job("hello there");
  ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, profile_of(ModeKind::super), {}, false).has_value());
  std::optional<Result<captured::PreparedDelivery>> prepared;
  // No run has been started before this point, so prepare_delivery itself sets it going and then
  // blocks until the outcome is there. That is why it has a thread of its own.
  std::jthread desktop([&] { prepared = f.service->prepare_delivery(job.id); });
  // Releasing only after the request has arrived makes sure that the delivery really met a pending
  // run.
  model.first.wait();
  model.release();
  desktop.join();
  ASSERT_TRUE(prepared && prepared->has_value());
  EXPECT_EQ((*prepared)->text, "Hello there.");
  EXPECT_FALSE((*prepared)->notice.has_value());

  const std::string long_name(100, 'n');
  ASSERT_TRUE(f.service->record_delivery(job.id, true, false, 640, long_name).has_value());
  // The second receipt replaces the first, and its blank app name is stored as no name, so the
  // 100-letter name from the first call must not survive.
  ASSERT_TRUE(f.service->record_delivery(job.id, true, true, std::nullopt, "   ").has_value());
  auto receipt = *private_files::read_json<captured::DeliveryReceipt>(f.job_dir(job.id) / "delivery");
  EXPECT_TRUE(receipt.pasted);
  EXPECT_FALSE(receipt.app.has_value());
  EXPECT_EQ(receipt.attempt_id, job.id);
  // The receipt is kept in two places, its own file and the attempt's diagnostics, and the two
  // must agree.
  auto attempt = *private_files::read_json<ProcessingAttempt>(f.service->attempt_path(job.id, job.id));
  EXPECT_EQ(attempt.diagnostics.delivery, receipt);
  auto live = f.service->live_processing(job.id);
  ASSERT_TRUE(live.has_value());
  EXPECT_TRUE(live->bound);
  EXPECT_EQ(live->delivery, receipt);
  // Recorded runs write no selected file, so the live view has no separately chosen attempt to
  // show.
  EXPECT_FALSE(live->selected_attempt.has_value());

  // A damaged receipt fails the live view until it is rewritten; it is not repaired here.
  ASSERT_TRUE(private_files::write_bytes(f.job_dir(job.id) / "delivery", "{").has_value());
  auto broken = f.service->live_processing(job.id);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message,
            "Storage operation failed; check free space and data-directory permissions. Retained audio is not removed.");
}

// The cut counts characters, not bytes: é takes two bytes in UTF-8, so the first 80 characters are
// the first 160 bytes. A cut at 80 bytes would keep only 40 of them.
TEST(ModeDelivery, ReceiptKeepsTheFirst80Characters) {
  ServiceFixture f;
  auto job = f.job("hello there");
  ASSERT_TRUE(f.service->bind_capture(job.request.recording_id, profile_of(ModeKind::regular), {}, false).has_value());
  // The receipt is tied to an attempt, so a run has to exist first. The job at the end has none;
  // its receipt is refused and no directory is created.
  ASSERT_TRUE(f.service->recorded_run(job.id).has_value());
  std::string name;
  for (int i = 0; i < 100; ++i) name += "é";
  ASSERT_TRUE(f.service->record_delivery(job.id, true, true, std::nullopt, name).has_value());
  auto receipt = *private_files::read_json<captured::DeliveryReceipt>(f.job_dir(job.id) / "delivery");
  EXPECT_EQ(receipt.app, name.substr(0, 160));

  auto without = f.job();
  EXPECT_FALSE(f.service->record_delivery(without.id, true, true, std::nullopt, std::nullopt).has_value());
  EXPECT_FALSE(present(f.job_dir(without.id)));
}

TEST(ModePreview, AThirdPreviewIsRefusedAtOnceAsRetryable) {
  ServiceFixture f;
  HeldModel model;
  f.processor->set_handler(model.handler());
  captured::PreviewRequest request{profile_of(ModeKind::command), "make it formal", {"", "hi", ""}, std::nullopt};
  std::vector<std::jthread> running;
  // Sized in advance with placeholder errors: each thread assigns only its own element, and the
  // vector must not grow while they run.
  std::vector<Result<captured::PreviewResult>> results(2, std::unexpected(transcription::ApiError{}));
  for (int i = 0; i < 2; ++i) running.emplace_back([&, i] { results[i] = f.service->preview(request); });
  // The latch opens at the first call only, so the loop after it waits for the second one too.
  model.first.wait();
  while (model.calls < 2) f.processor->calls();  // both previews hold their permit by now
  // Called on the test's own thread, so it has to return at once. If it waited for a free permit,
  // the release further down would never be reached.
  auto third = f.service->preview(request);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().code, ErrorCode::rate_limited);
  EXPECT_TRUE(third.error().retryable);
  EXPECT_EQ(third.error().message, "A mode preview is already running. Try again shortly.");
  // Both calls are still held, so the answer can be changed now and is the one they return.
  model.answer = R"({"text":"Dear Sir"})";
  model.release();
  // Destroying the threads joins them, so both results are written before they are read.
  running.clear();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->text, "Dear Sir");
    EXPECT_EQ(r->input_text, "make it formal");
  }
}

// The passage limit is inclusive and counts bytes: 20,000 pass and 20,001 are refused, with the
// same message as a blank passage. Regular is used here because it needs no model.
TEST(ModePreview, PassageLimitsAndTimeOut) {
  ServiceFixture f;
  auto regular = profile_of(ModeKind::regular);
  auto exact = f.service->preview({regular, std::string(20'000, 'a'), {}, std::nullopt});
  ASSERT_TRUE(exact.has_value()) << exact.error().message;
  EXPECT_TRUE(f.processor->calls().empty());
  for (const auto& text : {std::string(20'001, 'a'), std::string(" \n ")}) {
    auto refused = f.service->preview({regular, text, {}, std::nullopt});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Try a passage between 1 and 20,000 UTF-8 bytes.");
  }

  HeldModel model;
  f.processor->set_handler(model.handler());
  std::optional<Result<captured::PreviewResult>> slow;
  // The preview blocks on a model that is never released, so it runs on its own thread and ends
  // only when the clock is moved.
  std::jthread caller([&] { slow = f.service->preview({profile_of(ModeKind::super), "hello", {}, std::nullopt}); });
  ASSERT_TRUE(f.clock->wait_for_waiters(1));
  f.clock->advance(std::chrono::seconds(30));
  caller.join();
  ASSERT_TRUE(slow && !slow->has_value());
  EXPECT_EQ(slow->error().code, ErrorCode::provider_timeout);
  // A preview has a timeout message of its own, which speaks of settings rather than of a saved
  // transcript.
  EXPECT_EQ(slow->error().message, "Mode preview timed out. Your settings were not changed.");
}

// Context is stored in two places, the recording's snapshot and each attempt's request. Discarding
// must clear both, and while a run is working it must change neither.
TEST(ModeContextDiscard, ErasesEveryAttemptsContextUnlessARunIsStillWorking) {
  ServiceFixture f;
  HeldModel model;
  f.processor->set_handler(model.handler());
  auto job = f.job("hello there");
  const auto recording = job.request.recording_id;
  auto command = profile_of(ModeKind::command);
  ASSERT_TRUE(f.service->bind_capture(recording, command, {"Mail", "fix this", ""}, false).has_value());
  auto request = f.request(command, {"Mail", "fix this", ""});
  ASSERT_TRUE(f.service->start_with_profile(job.id, request, command).has_value());
  // Makes sure the run is at work when the discard is tried.
  model.first.wait();

  // While the run works, nothing is erased and the snapshot stays.
  auto refused = f.service->discard_recording_context(recording, {job.id});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Wait for text processing to finish before discarding context.");
  EXPECT_TRUE(f.service->captured_mode(recording)->has_value());

  // A failed Command run keeps its context (a succeeded one drops it by itself).
  model.answer = "not an answer";
  model.release();
  auto done = f.finished(job.id, request.operation_id);
  ASSERT_TRUE(std::holds_alternative<attempt_state::Failed>(done.state)) << base::json::to_text(done);
  // Confirms that there is context to erase; without it, the empty context found later would prove
  // nothing.
  ASSERT_NE(done.request.context, ContextSnapshot{});
  // Stands for a write that was cut short. The discard has to remove such leftovers too, not only
  // rewrite the finished attempts.
  ASSERT_TRUE(private_files::write_bytes(f.job_dir(job.id) / "left.1234.tmp", "partial").has_value());
  ASSERT_TRUE(f.service->discard_recording_context(recording, {job.id}).has_value());
  auto kept = *f.service->attempts(job.id);
  ASSERT_EQ(kept.size(), 1u);
  // The attempt itself remains in the list; only its context is emptied.
  EXPECT_EQ(kept.front().request.context, ContextSnapshot{});
  // The digest still tells the same request from another once the context is gone.
  EXPECT_EQ(kept.front().request_digest, *retention::digest(done.request));
  EXPECT_FALSE(*base::fs::is_present(f.job_dir(job.id) / "left.1234.tmp"));
  // The lookup still succeeds but finds no snapshot, so the recording now counts as one without a
  // bound mode.
  EXPECT_FALSE(f.service->captured_mode(recording)->has_value());
}

}  // namespace
}  // namespace cleanup::modes

/*
 * Runs prepare_delivery and deliver_transcript through the operations table against fakes for the
 * clipboard, the paste key, the frontmost application, the mode results and the notices. A
 * delivery test saves a recording, opens a delivery session under the recording's id, submits a
 * job for that recording and then delivers the job's text. Session and job must name the same
 * recording, otherwise the call is refused. Outcomes are read back from the fakes and from
 * State/last-delivery.json. Time is the fixture's clock, which stands still until a test advances
 * it.
 */
#include "apps/desktop/delivery/commands/commands.h"

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>

#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/test_support.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/delivery/mode_results_fake.h"
#include "apps/desktop/delivery/paste.h"
#include "apps/desktop/panel/notices_fake.h"
#include "base/fs/read.h"
#include "base/testing/wait.h"
#include "platform/clipboard/clipboard_fake.h"
#include "platform/frontmost/frontmost_fake.h"
#include "platform/paste/paste_fake.h"

namespace shell::delivery {
namespace {

using Json = base::json::Value;

// Starts each test with two running applications, the editor in front, and a replacement check
// that agrees to everything. The forget_context and secure_field hooks stay unset, so they take no
// part in these tests.
class DeliveryCommandsTest : public ShellFixture {
 protected:
  void SetUp() override {
    keep_jobs_unanswered();
    ShellFixture::SetUp();
    std::filesystem::create_directories(root_ / "State");  // made by the start-up in the program
    editor_ = apps_->launch(platform::frontmost::fake_pid(4100), 1700000000.25, "Editor");
    terminal_ = apps_->launch(platform::frontmost::fake_pid(4200), 1700000100.5, "Terminal");
    apps_->bring_to_front(platform::frontmost::fake_pid(4100));
    app_->frontmost = apps_;
    app_->notices = notices_;
    services_->clipboard = board_;
    services_->keys = keys_;
    // Hands out the same fake each time, so a view set by a test is the one the next call sees,
    // and receipts gather in one place.
    services_->modes = [this]() -> std::expected<std::shared_ptr<ModeResults>, std::string> { return modes_; };
    services_->replacement_valid = [](std::string_view) { return true; };
    ops_ = operations(app_, services_);
  }

  // A session the main page reported capturing, started with the editor in front.
  // A saved recording, whose id is a session id as dispatch makes them.
  base::Uuid recording() {
    auto pipeline = app_->service->pipeline();
    EXPECT_TRUE(pipeline.has_value());
    return jobs::testing::save_recording(*(*pipeline)->recordings(), dir_.path());
  }
  // The table entry is opened under the recording's id, which is how a job's recording is matched
  // to its session. Without the captured() step the session has a target but is refused with
  // kNotEligible.
  base::Uuid captured_session() {
    const auto session = recording();
    app_->state->delivery.with([&](Delivery& t) {
      t.start(session.to_string(), editor_);
      t.captured(session.to_string());
    });
    return session;
  }
  // Submits a job and moves it by hand through Transcribing to a success whose transcript is the
  // text deliver_call sends by default. With `succeeded` false the job stays as submitted, which
  // delivery refuses.
  base::Uuid job_for(const base::Uuid& recording, bool succeeded = true) {
    auto pipeline = app_->service->pipeline();
    EXPECT_TRUE(pipeline.has_value());
    auto job = (*pipeline)->jobs()->submit(jobs::testing::request_for(recording));
    EXPECT_TRUE(job.has_value()) << job.error().message;
    if (succeeded) {
      EXPECT_TRUE((*pipeline)->jobs()->set_status(job->id, transcription::job_status::Transcribing{}));
      EXPECT_TRUE((*pipeline)->jobs()->set_status(job->id, jobs::testing::succeeded("hello there")));
    }
    return job->id;
  }
  // Calls the operation directly on the calling thread. The caller's page stays kMainPage whatever
  // the label, so a refusal under another label comes from the label alone. An operation name not
  // in the table makes at() throw.
  Answer call_op(std::string_view name, const Json& args, std::string label = "main") {
    security::Caller caller{std::move(label), [] { return std::optional<std::string>(std::string(kMainPage)); }};
    return ops_.at(std::string(name))(caller, args);
  }
  Answer deliver_call(std::string session, std::string job, std::string text = "hello there") {
    return call_op("deliver_transcript", Json{{"sessionId", session}, {"jobId", job}, {"text", text}});
  }

  std::shared_ptr<platform::frontmost::FakeFrontmost> apps_ = std::make_shared<platform::frontmost::FakeFrontmost>();
  std::shared_ptr<platform::clipboard::FakeClipboard> board_ = std::make_shared<platform::clipboard::FakeClipboard>();
  std::shared_ptr<platform::paste::FakePaste> keys_ = std::make_shared<platform::paste::FakePaste>();
  std::shared_ptr<FakeModeResults> modes_ = std::make_shared<FakeModeResults>();
  std::shared_ptr<FakeNotices> notices_ = std::make_shared<FakeNotices>();
  std::shared_ptr<Services> services_ = std::make_shared<Services>();
  Target editor_, terminal_;
  Operations ops_;
};

// Each check refuses with its sentence, in order, and leaves the job deliverable.
TEST_F(DeliveryCommandsTest, ChecksInTheirOrder) {
  const auto session = captured_session();
  const auto job = job_for(session);
  const auto other_recording_job = job_for(recording());
  const auto unfinished_job = job_for(session, false);
  const auto uncaptured = recording();
  const auto uncaptured_job = job_for(uncaptured);
  // Started but never captured, and paired with its own finished job, so eligibility is the one
  // thing wrong with it.
  app_->state->delivery.with([&](Delivery& t) { t.start(uncaptured.to_string(), editor_); });
  const auto s = session.to_string(), j = job.to_string();
  // A bound, non-command attempt; the rows vary only its success and its output text.
  auto attempt = [](bool succeeded, std::string text) {
    return LiveProcessing{true, Attempt{false, succeeded, std::move(text), false, Json::object()}};
  };
  // Each row breaks one check, and the sentence returned shows which check spoke. The size limit
  // is inclusive: 4194305 bytes are refused as unusable text, while 4194304 bytes get as far as
  // the session check, which then refuses the id "nope". An empty `view` stands for a recording
  // without a bound mode.
  struct Case {
    std::string_view name;
    std::string session, job, text;
    std::optional<LiveProcessing> view;
    std::string_view refusal;
  } cases[] = {
      {"blank text", s, j, " \n\t ", {}, kNoUsableText},
      {"one byte too long", s, j, std::string(kMaxTextBytes + 1, 'a'), {}, kNoUsableText},
      {"a NUL", s, j, std::string("a\0b", 3), {}, kNoUsableText},
      {"the longest text passes to the next check", "nope", j, std::string(kMaxTextBytes, 'a'), {}, kInvalidSession},
      {"bad job id", s, "nope", "hello there", {}, kInvalidJob},
      {"bound, no attempt yet", s, j, "hello there", LiveProcessing{true, std::nullopt}, kModeNotCompleted},
      {"bound, attempt failed", s, j, "hello there", attempt(false, "hello there"), kModeMismatch},
      {"bound, output one character off", s, j, "hello there", attempt(true, "hello therE"), kModeMismatch},
      {"unknown job", s, base::Uuid::v4().to_string(), "hello there", {}, kJobMissing},
      {"job of another recording", s, other_recording_job.to_string(), "hello there", {}, kNotThisDictation},
      {"job not succeeded", s, unfinished_job.to_string(), "hello there", {}, kNotThisDictation},
      {"session never captured", uncaptured.to_string(), uncaptured_job.to_string(), "hello there", {}, kNotEligible},
      {"session unknown", base::Uuid::v4().to_string(), j, "hello there", {}, kNotThisDictation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The view is set on `job` even where the row names another job, and value_or clears what the
    // row before left behind.
    modes_->set_view(job, c.view.value_or(LiveProcessing{}));
    EXPECT_EQ(deliver_call(c.session, c.job, c.text), std::unexpected(std::string(c.refusal)));
  }
  EXPECT_FALSE(call_op("deliver_transcript", Json{{"sessionId", s}, {"jobId", j}, {"text", "x"}}, "overlay"));
  modes_->set_view(job, LiveProcessing{});
  // Has to stand before the delivery below, which does paste.
  EXPECT_TRUE(keys_->pastes().empty());
  auto delivered = deliver_call(s, j);
  ASSERT_TRUE(delivered.has_value()) << delivered.error();  // nothing above used the job up
}

TEST_F(DeliveryCommandsTest, DeliversOnceAndRecordsIt) {
  const auto session = captured_session();
  const auto job = job_for(session);
  // The stop instant is filed under the session id. Only the 42 ms advance lies between it and the
  // delivery, so the saved record and the receipt must both say 42.
  on_strand([&](DictationState& d) { d.stop_times.record(session, clock_->now()); });
  clock_->advance(std::chrono::milliseconds(42));
  auto answer = deliver_call(session.to_string(), job.to_string());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, (Json{{"copied", true}, {"pasted", true}, {"message", kPasteSent}, {"app", "Editor"}}));
  EXPECT_EQ(keys_->pastes(), std::vector<std::int32_t>{platform::frontmost::fake_pid(4100)});

  auto record = base::fs::read_file(root_ / "State" / "last-delivery.json");
  ASSERT_TRUE(record.has_value());
  auto parsed = Json::parse(*record);
  EXPECT_EQ(parsed.at("stop_to_delivery_ms"), 42);
  EXPECT_TRUE(parsed.contains("stages"));
  // Searched in the raw text, because a parsed value no longer tells in which order the file had
  // its keys.
  EXPECT_LT(record->find("\"copied\""), record->find("\"message\""));  // keys in ascending order

  ASSERT_EQ(modes_->receipts().size(), 1u);
  EXPECT_EQ(modes_->receipts()[0].app, "Editor");
  EXPECT_EQ(modes_->receipts()[0].stop_ms, 42u);

  // The same job under another spelling does not paste twice.
  std::string upper = job.to_string();
  // Hex digits in upper case name the same id, so a delivered mark kept by the string as sent
  // would let this call paste again. The cast matters because std::toupper is undefined for
  // negative values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(deliver_call(session.to_string(), upper), std::unexpected(std::string(kAlreadyDelivered)));
  EXPECT_EQ(keys_->pastes().size(), 1u);
}

// The page hears of the paste at the keystroke; the user's clipboard comes back after the target's
// read, behind the answer, as the clock moves on.
TEST_F(DeliveryCommandsTest, AnswersAtTheKeystrokeAndGivesTheClipboardBackAfter) {
  auto prefs = app_->state->preferences.get();
  prefs.preserve_clipboard = true;
  app_->state->preferences.set(prefs);
  board_->copy({{"UTF8_STRING", "mine"}});
  // Plays the target application: it reads the offered text at the keystroke. That read is what
  // the restore waits for before it gives the user's clipboard back.
  keys_->on_paste([this](std::int32_t) { (void)board_->paste("UTF8_STRING"); });
  const auto session = captured_session();
  const auto job = job_for(session);
  // The clock is not touched while this runs. After the target's read the restore sleeps 100 ms on
  // that clock, so a call that did the restore before answering would not return.
  auto answering = std::async(std::launch::async, [&] { return deliver_call(session.to_string(), job.to_string()); });
  ASSERT_EQ(answering.wait_for(base::testing::kWait), std::future_status::ready)
      << "no answer while the clock stood still: it waited for the clipboard's return";
  auto answer = answering.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("pasted"), true);
  // The restore is still held up by the standing clock, so the dictated text is what a reader gets
  // here.
  EXPECT_EQ(board_->paste("UTF8_STRING"), "hello there");

  // Measured in real time, since the fixture's clock is the one being moved in the loop.
  const auto bound = std::chrono::steady_clock::now() + base::testing::kWait;
  while (board_->paste("UTF8_STRING") != "mine") {
    ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the user's clipboard never came back";
    // The restore sleeps in several steps: 100 ms after the first read, then 10 ms polls while the
    // text is offered a second time. Each pass waits for a sleeper and jumps to its deadline; a
    // deadline already reached needs no advance. The loop's own read of the clipboard can serve as
    // the second read.
    if (clock_->wait_for_waiters(1, std::chrono::milliseconds(20))) {
      if (auto next = clock_->next_deadline(); next && *next > clock_->now()) clock_->advance(*next - clock_->now());
    }
  }
}

// A quit while the restore still waits for a runtime thread runs it rather than dropping it with the
// runtime's queue: the target has not read the text, so it is left on the clipboard as a plain entry.
TEST_F(DeliveryCommandsTest, AQuitRunsTheClipboardRestoreThatWaitedForItsTurn) {
  auto prefs = app_->state->preferences.get();
  prefs.preserve_clipboard = true;
  app_->state->preferences.set(prefs);
  board_->copy({{"UTF8_STRING", "mine"}});
  // Every runtime thread busy until the quit stops it: the restore can only queue.
  std::latch busy(2);
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(runtime_->post([&busy](std::stop_token stop) {
      busy.count_down();
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate is never true, so the task holds its thread until the runtime's stop token
      // fires.
      cv.wait(lock, stop, [] { return false; });
    }));
  // Both blockers must be running before the delivery, otherwise the restore could get a thread
  // first and would not be left queued.
  busy.wait();
  const auto session = captured_session();
  const auto job = job_for(session);
  auto answer = deliver_call(session.to_string(), job.to_string());
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->at("pasted"), true);
  // The text expected after the quit is the one already on offer, so it cannot show by itself that
  // the restore ran. Writing it as a plain entry raises the change count, and that can be seen.
  const auto offered = board_->change_count();

  desktop_->shutdown();
  EXPECT_GT(board_->change_count(), offered) << "the restore was dropped with the runtime's queue";
  EXPECT_EQ(board_->paste("UTF8_STRING"), "hello there");
}

// The editor quits after the capture, so deliver() writes the clipboard and then finds its target
// gone. The result is a success with `pasted` false, and a second call is refused just as after a
// real paste.
TEST_F(DeliveryCommandsTest, AFailedPasteStillCountsAsDelivered) {
  const auto session = captured_session();
  const auto job = job_for(session);
  apps_->quit(platform::frontmost::fake_pid(4100));
  auto answer = deliver_call(session.to_string(), job.to_string());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->at("message"), kTargetClosed);
  EXPECT_FALSE(answer->contains("app"));
  auto record = Json::parse(*base::fs::read_file(root_ / "State" / "last-delivery.json"));
  // Compared as a whole, so a stop_to_delivery_ms or stages key would fail the test; the session
  // has no recorded stop time here.
  EXPECT_EQ(record, (Json{{"copied", true}, {"message", kTargetClosed}, {"pasted", false}}));  // no stop instant
  EXPECT_EQ(deliver_call(session.to_string(), job.to_string()), std::unexpected(std::string(kAlreadyDelivered)));
  bool copied_notice = false;
  // Delivery may show other notices as well, so one match anywhere in the list is enough.
  for (const auto& n : notices_->shown()) copied_notice |= n.text == "Copied" && n.detail == kTargetClosed;
  EXPECT_TRUE(copied_notice);
}

// Every session starts in the editor and stops in the terminal. "stop" pastes into the terminal
// and "start" into the editor. A command mode replaces a selection, and its row goes to the editor
// although the preference says "stop".
TEST_F(DeliveryCommandsTest, PasteIntoChoosesTheApplication) {
  struct Case {
    std::string_view name;
    std::string paste_into;
    bool command_mode;
    std::int32_t pasted_to;
  } cases[] = {
      {"stop", "stop", false, platform::frontmost::fake_pid(4200)},
      {"start", "start", false, platform::frontmost::fake_pid(4100)},
      {"command mode ignores the preference", "stop", true, platform::frontmost::fake_pid(4100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto prefs = app_->state->preferences.get();
    prefs.paste_into = c.paste_into;
    app_->state->preferences.set(prefs);
    // A job can be delivered once, so each row needs a session and a job of its own.
    const auto session = captured_session();
    app_->state->delivery.with([&](Delivery& t) { t.stopped(session.to_string(), terminal_); });
    const auto job = job_for(session);
    // The attempt succeeded with exactly the text being delivered, so the mode check passes and
    // only the choice of target differs.
    if (c.command_mode)
      modes_->set_view(job, LiveProcessing{true, Attempt{true, true, "hello there", false, Json::object()}});
    // The fake keeps the pastes of earlier rows, so the row is judged by the growth of one and by
    // the last entry.
    const auto before = keys_->pastes().size();
    auto answer = deliver_call(session.to_string(), job.to_string());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ASSERT_EQ(keys_->pastes().size(), before + 1);
    EXPECT_EQ(keys_->pastes().back(), c.pasted_to);
  }
}

TEST_F(DeliveryCommandsTest, PrepareDeliveryGivesUpAfterItsTimeLimit) {
  const auto job = base::Uuid::v4();
  // Nothing is held yet, so the call returns at once with the mode service's answer.
  EXPECT_EQ(call_op("prepare_delivery", Json{{"jobId", job.to_string()}}), Answer(Json{{"jobId", job.to_string()}}));
  modes_->hold_prepare();
  auto waiting = std::async(std::launch::async, [&] { return call_op("prepare_delivery", Json{{"jobId", job.to_string()}}); });
  // The call sets its time limit before it waits for the mode run; counting the clock's waiters
  // instead could see the idle timer thread first and move time on before the limit was set.
  modes_->wait_for_prepares(1);
  clock_->advance(kPrepareWait);
  // When its token stops, the fake answers "stopped"; the user must get the time-limit sentence
  // instead.
  EXPECT_EQ(waiting.get(), std::unexpected(std::string(kPrepareTimedOut)));
  modes_->release_prepare();
}

}  // namespace
}  // namespace shell::delivery

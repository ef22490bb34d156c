/*
 * Runs the capture commands the way a page does, by calls from the main window, over a fake
 * microphone, mode service and context reader but with an API service storing files in the test's
 * folders. Checks look at the answer text, at both recording stores and at the calls the fakes
 * noted. Work on the runtime goes on beside the test, so results are awaited by moving the test
 * clock in small passes until a condition holds. The last test adds the delivery commands and
 * shuts the whole desktop down while work is still pending.
 */
#include "apps/desktop/dictation/capture_commands.h"

#include <gtest/gtest.h>

#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/jobs/runtime.h"
#include "apps/api/jobs/test_support.h"
#include "apps/api/latency/trace.h"
#include "apps/api/local_stt/errors.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/delivery/commands/commands.h"
#include "apps/desktop/delivery/mode_results_fake.h"
#include "apps/desktop/dictation/capture_modes_fake.h"
#include "apps/desktop/dictation/context/reader_fake.h"
#include "apps/desktop/dictation/preview.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/runtime/loop_thread.h"
#include "base/sha256.h"
#include "platform/clipboard/clipboard_fake.h"
#include "platform/frontmost/frontmost_fake.h"
#include "platform/paste/paste_fake.h"

namespace shell {
namespace {

using cleanup::modes::ModeKind;
using Json = base::json::Value;
using ::transcription::ProviderId;
using ::transcription::TranscriptionOptions;

// The local speech provider as the live preview sees it: previews answer "preview <n>" (or fail when
// told to) and note the prepared bytes they were given; transcriptions answer at once, or while held
// wait for their stop, so that a job stays unfinished.
class LocalStandIn final : public providers::TranscriptionProvider {
 public:
  providers::ProviderInfo info() const override {
    return {::transcription::ExecutionLocation::self_hosted_server, true, true, ProviderId::local};
  }
  // Without automatic retries, one failed call stays one failure.
  bool automatic_retry(const ::transcription::ApiError&) const override { return false; }
  bool automatic_retry_ready() const override { return true; }
  void clear_preview() override {}
  ::transcription::Result<providers::PreviewResult> preview(const providers::SavedAudio& audio,
                                                          const TranscriptionOptions& options,
                                                          std::stop_token) override {
    std::lock_guard g(mutex_);
    // Noted before the failure check, so a failing preview uses up a number too: if the second one
    // fails, the next text is "preview 3". Audio without a prepared file is noted as 0 bytes.
    previews_.push_back(audio.prepared ? audio.prepared->second : 0);
    last_options_ = options;
    if (fail_previews_) return std::unexpected(jobs::testing::provider_error());
    return providers::PreviewResult("preview " + std::to_string(previews_.size()));
  }
  ::transcription::Result<::transcription::Transcript> transcribe(const providers::SavedAudio& audio,
                                                              const TranscriptionOptions&,
                                                              std::stop_token stop) override {
    // These belong to the single call and nobody ever notifies them. They exist only to give the
    // held case something to wait on until its stop token fires.
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    {
      // The shared lock ends with this block. Kept through the wait below, it would block the test
      // as soon as it asked for the previews or the transcribed ids.
      std::lock_guard g(mutex_);
      transcribed_.push_back(audio.metadata.id);
    }
    // The condition is never true, so only a stop request ends the wait. `held_` is read once per
    // call: clearing it later does not free a call that is already waiting.
    if (held_) cv.wait(lock, stop, [] { return false; });
    if (stop.stop_requested()) return std::unexpected(jobs::testing::provider_error());
    return jobs::testing::transcript("final words");
  }

  // The readers return copies made under the lock, because the service's threads add to these
  // lists while the test looks at them.
  std::vector<std::uint64_t> previews() const {
    std::lock_guard g(mutex_);
    return previews_;
  }
  std::optional<TranscriptionOptions> last_options() const {
    std::lock_guard g(mutex_);
    return last_options_;
  }
  std::vector<base::Uuid> transcribed() const {
    std::lock_guard g(mutex_);
    return transcribed_;
  }
  void fail_previews(bool fail) {
    std::lock_guard g(mutex_);
    fail_previews_ = fail;
  }
  // Atomic because the test sets it while a worker thread may be reading it.
  std::atomic<bool> held_{false};

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> previews_;
  std::optional<TranscriptionOptions> last_options_;
  std::vector<base::Uuid> transcribed_;
  bool fail_previews_ = false;
};

// Cleanup is off here, so these options can be compared directly with what a preview start stores,
// which has its cleanup switched off as well.
TranscriptionOptions options_for(ProviderId provider, std::string model = "whisper-tiny") {
  TranscriptionOptions o;
  o.selection = {provider, std::move(model)};
  o.output_language = ::transcription::output_language::Preserve{};
  o.cleanup = ::transcription::cleanup_policy::Off{};
  o.vocabulary.hints = {"Ziduvid"};
  return o;
}

// The shell with the capture commands over an in-memory mode service and context reader, driven
// through the same dispatch and window shell the pages use.
class CaptureCommandsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // The API service with the local provider stand-in, which the live preview looks for.
    app_->service = api::Service::create(api::Config::from({{"QUILLO_DATA_DIR", (root_ / "Data").string()},
                                                            {"QUILLO_STATE_DIR", (root_ / "State").string()}}),
                                         clock_, base::system_clock(), {local_});
    // The function looks at `modes_unavailable_` on every call, which lets a test make the mode
    // service fail and recover between two commands.
    serve_main(capture_operations({app_, reader_, [this]() -> std::expected<std::shared_ptr<CaptureModes>, std::string> {
                                     if (modes_unavailable_) return std::unexpected(*modes_unavailable_);
                                     return modes_;
                                   }}));
  }

  platform::shell::IpcAnswer start(const base::Uuid& id, std::string language = "en") {
    return call("main", "capture_start", Json{{"id", id.to_string()}, {"language", language}}.dump());
  }
  // Without an argument the field is left out altogether, which exercises the command's default of
  // transcribing.
  platform::shell::IpcAnswer stop(std::optional<bool> transcribe = std::nullopt) {
    return call("main", "capture_stop", transcribe ? Json{{"transcribe", *transcribe}}.dump() : "{}");
  }
  // 100 ms of the test stream.
  void speak() {
    std::vector<std::int16_t> buffer(9600);
    // `played_` carries on from call to call, so several pieces make one continuous signal and not
    // the same 100 ms repeated.
    for (auto& s : buffer) s = capture::signal_at(played_++);
    ASSERT_TRUE(microphone_->deliver(std::span<const std::int16_t>(buffer)));
  }
  std::optional<Json> answer_json(const platform::shell::IpcAnswer& answer) {
    if (!answer.ok) return std::nullopt;
    return Json::parse(answer.text);
  }
  std::shared_ptr<jobs::runtime::Pipeline> pipeline() { return *app_->service->pipeline(); }
  // Hash of the API store's copy. "none" can never equal a SHA-256 in hex, so it also serves to
  // check that no copy exists.
  std::string api_audio_sha(const base::Uuid& id) {
    auto audio = pipeline()->recordings()->audio(id);
    if (!audio) return "none";
    return base::sha256_hex(*base::fs::read_file(audio->path));
  }
  // Changes the first default profile and makes it the active one; the next start without a mode
  // request of its own binds it.
  void select_mode(ModeKind kind, cleanup::modes::ContextPolicy policy) {
    auto settings = cleanup::modes::ModeSettings::defaults();
    settings.profiles.front().kind = kind;
    settings.profiles.front().context = policy;
    settings.active = settings.profiles.front().id;
    modes_->set_settings(settings);
  }

  // For code that is called or served directly by a test. Unlike the services given in SetUp, the
  // mode service here always opens.
  CaptureServices services() {
    return {app_, reader_, [this]() -> std::expected<std::shared_ptr<CaptureModes>, std::string> { return modes_; }};
  }
  platform::shell::IpcAnswer preview_start(const base::Uuid& id, const TranscriptionOptions& options) {
    return call("main", "capture_preview_start",
                Json{{"id", id.to_string()}, {"options", base::json::to_value(options)}}.dump());
  }
  std::vector<std::string> previews_sent() {
    std::vector<std::string> payloads;
    // The window's label is put before the payload, so a comparison also shows which window the
    // event went to.
    for (const auto& e : windows_->emitted())
      if (e.event == "quillo-preview") payloads.push_back(e.label + " " + e.payload);
    return payloads;
  }
  bool previewing(const base::Uuid& id) { return app_->state->running_previews.get().contains(id); }
  std::vector<std::string> marks(const base::Uuid& id) {
    auto& registry = app_->service->latency()->traces;
    // Traces are added to by other threads. The stage names are copied under the registry's lock,
    // and an id without a trace gives an empty list.
    std::lock_guard g(registry.mutex);
    std::vector<std::string> stages;
    if (auto it = registry.traces.find(id); it != registry.traces.end())
      for (const auto& e : it->second.events) stages.push_back(e.stage);
    return stages;
  }
  static bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }
  // Moves the clock on one preview pass at a time until `done` holds (each pass given a moment of
  // real time to run); false after 2,000 passes.
  bool passes_until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      clock_->advance(transcription::kPreviewPass);
      // Asks for one event more than there are now, or 5 ms, whichever comes first. At 2,000
      // passes that is about ten seconds of real time before giving up.
      windows_->wait_for_events(windows_->emitted().size() + 1, std::chrono::milliseconds(5));
    }
    // The last pass may have been the one that brought the condition about.
    return done();
  }
  // A job of the API store that stays queued or transcribing.
  void unfinished_job(std::optional<base::Uuid> recording = std::nullopt) {
    // Set before the job is submitted; otherwise a worker could finish it before the hold took
    // effect.
    local_->held_ = true;
    // With no recording given, one is saved straight into the API store, so the job has nothing to
    // do with the recording under test.
    if (!recording) {
      std::filesystem::create_directories(dir_ / "scratch");
      recording = jobs::testing::save_recording(*pipeline()->recordings(), dir_ / "scratch");
    }
    ASSERT_TRUE(pipeline()->jobs()->submit(jobs::testing::request_for(*recording, ProviderId::local)).has_value());
  }
  // A finished recording, also imported into the API store.
  void record_and_import(const base::Uuid& id) {
    // The stop has to come before the import, which refuses a recording still in progress.
    ASSERT_TRUE(start(id).ok);
    speak();
    ASSERT_TRUE(stop().ok);
    ASSERT_TRUE(call("main", "capture_import", Json{{"id", id.to_string()}}.dump()).ok);
  }
  platform::shell::IpcAnswer remove(const base::Uuid& id) {
    return call("main", "capture_delete", Json{{"id", id.to_string()}}.dump());
  }

  std::shared_ptr<LocalStandIn> local_ = std::make_shared<LocalStandIn>();
  std::shared_ptr<context::ContextReaderFake> reader_ = std::make_shared<context::ContextReaderFake>();
  std::shared_ptr<CaptureModesFake> modes_ = std::make_shared<CaptureModesFake>();
  // While set, it is the message that each command needing the mode service gets.
  std::optional<std::string> modes_unavailable_;
  // Position in the test signal, counted in samples over the whole test.
  std::uint64_t played_ = 0;
};

TEST_F(CaptureCommandsTest, StartStopImportLeavesTheSameAudioInTheApi) {
  const auto id = base::Uuid::v4();
  auto started = start(id);
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(answer_json(started)->at("id"), id.to_string());
  for (int i = 0; i < 5; ++i) speak();
  auto stopped = stop();
  ASSERT_TRUE(stopped.ok) << stopped.text;
  EXPECT_EQ(answer_json(stopped)->at("active"), false);

  for (int round = 0; round < 2; ++round) {  // the second import finds it there and copies nothing
    auto imported = call("main", "capture_import", Json{{"id", id.to_string()}}.dump());
    ASSERT_TRUE(imported.ok) << imported.text;
    EXPECT_EQ(imported.text, "null");
  }
  // Read from the recorder's own folder, so the comparison below is between two separate files.
  auto native = base::fs::read_file(app_->store.path(id) / "audio.wav");
  ASSERT_TRUE(native.has_value());
  // More than the 44 bytes of a plain WAV header plus 9,600 bytes: equal hashes of two nearly
  // empty files would prove little.
  EXPECT_GT(native->size(), 44u + 9600u);
  EXPECT_EQ(api_audio_sha(id), base::sha256_hex(*native));

  // Listed once, as its native record.
  auto listed = answer_json(call("main", "capture_list"));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).at("id"), id.to_string());
  // Tells the two sources apart: a record converted from the API store has no `sample_rate`.
  EXPECT_TRUE(listed->at(0).contains("sample_rate"));
}

TEST_F(CaptureCommandsTest, ImportRefusals) {
  const auto id = base::Uuid::v4();
  auto missing = call("main", "capture_import", Json{{"id", id.to_string()}}.dump());
  EXPECT_EQ(missing.ok, false);
  // Neither store knows the id at this point.
  EXPECT_EQ(missing.text, kSavedAudioUnavailable);

  ASSERT_TRUE(start(id).ok);
  speak();
  auto during = call("main", "capture_import", Json{{"id", id.to_string()}}.dump());
  EXPECT_EQ(during.ok, false);
  EXPECT_EQ(during.text, "Stop recording before transcription.");
  // The refused import must not have left a partial copy behind.
  EXPECT_EQ(api_audio_sha(id), "none");
}

// The cases follow the order of the checks in the start command, each with a single obstacle. The
// last one gets past every check and fails only in the recorder, after the mode has been bound.
TEST_F(CaptureCommandsTest, StartRefusalsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string_view refusal;
  };
  // Holds the storage gate for as long as it has a value; resetting it lets the next case in.
  std::optional<base::sync::Gate::Hold> maintenance;
  const Case cases[] = {
      {"storage gate held", [&] { maintenance = app_->state->storage.try_enter(); }, kMaintenance},
      {"history reloading", [&] { app_->state->history_reloading = true; }, kCleanupFinishing},
      {"quitting", [&] { app_->state->quitting = true; }, kCaptureDisabled},
      {"mode service cannot open", [&] { modes_unavailable_ = "Modes unavailable."; }, "Modes unavailable."},
      {"settings unreadable", [&] { modes_->set_settings(std::unexpected(std::string("Bad settings."))); },
       "Bad settings."},
      {"requested mode deleted",
       [&] { on_strand([](DictationState& d) { d.mode_request = std::pair{std::string("SESSION"), std::string("gone")}; }); },
       kNoDefaultMode},
      {"binding fails", [&] { modes_->fail_binding("Binding failed."); }, "Binding failed."},
      {"recorder refuses the language", [&] {}, "Invalid recording configuration."},
  };
  // Whatever an earlier case arranged is undone first. The mode request needs no reset, because
  // the start that reads it also removes it.
  for (const auto& c : cases) {
    maintenance.reset();
    app_->state->history_reloading = false;
    app_->state->quitting = false;
    modes_unavailable_.reset();
    modes_->set_settings(cleanup::modes::ModeSettings::defaults());
    modes_->fail_binding(std::nullopt);
    c.arrange();
    const auto id = base::Uuid::v4();
    // The request was arranged before this case's id existed, so its placeholder is now replaced
    // by the real one. Left as it was, it would belong to another session and be ignored.
    on_strand([&](DictationState& d) {
      if (d.mode_request && d.mode_request->first == "SESSION") d.mode_request->first = id.to_string();
    });
    auto answer = start(id, std::string(c.name) == "recorder refuses the language" ? "xx" : "en");
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.refusal) << c.name;
    // In the case of the refused language a binding was really made, and this shows that it was
    // taken back.
    EXPECT_FALSE(modes_->bound(id)) << c.name;  // nothing stays bound
  }
  // The gate was only held for the command: a start now succeeds.
  maintenance.reset();
  // Also shows that none of the refused starts left the recorder busy.
  EXPECT_TRUE(start(base::Uuid::v4()).ok);
}

TEST_F(CaptureCommandsTest, ModeRequestOfThisSessionWinsAndIsAlwaysTaken) {
  const auto settings = cleanup::modes::ModeSettings::defaults();
  // With only one profile, the requested mode and the active one would be the same and the checks
  // below could not tell them apart.
  ASSERT_GE(settings.profiles.size(), 2u);
  const auto other = settings.profiles.back().id;
  const auto id = base::Uuid::v4();

  on_strand([&](DictationState& d) { d.mode_request = std::pair{base::Uuid::v4().to_string(), other}; });  // another session's
  ASSERT_TRUE(start(id).ok);
  EXPECT_EQ(modes_->bound(id)->profile_id, settings.active);
  // Not used, yet gone: the start removes a request even when it names another session.
  EXPECT_FALSE(on_strand([](DictationState& d) { return d.mode_request; }));
  ASSERT_TRUE(stop().ok);

  const auto next = base::Uuid::v4();
  on_strand([&](DictationState& d) { d.mode_request = std::pair{next.to_string(), other}; });
  ASSERT_TRUE(start(next).ok);
  EXPECT_EQ(modes_->bound(next)->profile_id, other);
}

// The first case has every switch on and still captures nothing, the last has none on and does:
// the kind of mode decides before the switches do.
TEST_F(CaptureCommandsTest, ContextIsCapturedOnlyWhenTheModeCanUseIt) {
  struct Case {
    ModeKind kind;
    cleanup::modes::ContextPolicy policy;
    bool captured;
  };
  const Case cases[] = {
      {ModeKind::regular, {true, true, true}, false},
      {ModeKind::super, {}, false},
      {ModeKind::super, {false, false, true}, true},
      {ModeKind::command, {}, true},
  };
  reader_->set_capture(context::ContextSnapshot{"Editor (org.example.editor)", "", "clip"});
  for (const auto& c : cases) {
    select_mode(c.kind, c.policy);
    const auto id = base::Uuid::v4();
    ASSERT_TRUE(start(id).ok);
    // The capture is a task of its own that the start does not wait for. The reader's calls are
    // looked at only once the binding is complete.
    ASSERT_TRUE(modes_->wait_completed(id));
    // There is one recorder, so each case has to end its recording before the next one starts.
    ASSERT_TRUE(stop().ok);
    const auto calls = reader_->calls();
    const bool asked = std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
      return call.kind == "capture" && call.recording_id == id.to_string();
    });
    EXPECT_EQ(asked, c.captured) << static_cast<int>(c.kind);
    if (c.captured) {
      const auto bound = modes_->bound(id);
      ASSERT_TRUE(bound && bound->context);
      EXPECT_EQ(bound->context->clipboard, "clip");
    }
  }
}

// Two ways to end without context: the reader fails while the recording goes on, and the recorder
// refuses after the binding was made. In both the reader is told to forget the recording's id.
TEST_F(CaptureCommandsTest, FailedContextIsForgottenAndAFailedStartUndoesTheBinding) {
  select_mode(ModeKind::command, {});
  reader_->set_capture(std::unexpected(std::string("no selection")));
  const auto id = base::Uuid::v4();
  ASSERT_TRUE(start(id).ok);
  ASSERT_TRUE(modes_->wait_completed(id));
  ASSERT_TRUE(stop().ok);
  const auto forgotten = context::ContextReaderFake::Call{"forget_later", id.to_string(), std::nullopt};
  auto calls = reader_->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), forgotten), calls.end());

  const auto refused = base::Uuid::v4();
  // "xx" passes the checks before the recorder and is refused by the recorder itself, so the undo
  // path runs.
  auto answer = start(refused, "xx");
  ASSERT_FALSE(answer.ok);
  EXPECT_FALSE(modes_->bound(refused));
  calls = reader_->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      context::ContextReaderFake::Call{"forget_later", refused.to_string(), std::nullopt}),
            calls.end());
}

TEST_F(CaptureCommandsTest, StopWithoutTranscriptionDiscardsTheDraftAroundTheStop) {
  const auto id = base::Uuid::v4();
  ASSERT_TRUE(start(id).ok);
  speak();
  ASSERT_TRUE(stop(false).ok);
  const auto text = id.to_string();
  std::vector<std::string> tail;
  for (const auto& line : modes_->log())
    if (line.find(text) != std::string::npos && line.rfind("bind_recording", 0) != 0) tail.push_back(line);
  // The first discard comes before the recorder stops and the second after it. The context is then
  // completed with nothing, so that the binding does not go on waiting for a capture.
  EXPECT_EQ(tail, (std::vector<std::string>{"discard_draft " + text, "discard_draft " + text,
                                            "complete_context_capture " + text + " none"}));
  // The stop time is noted even though nothing will be transcribed.
  EXPECT_TRUE(on_strand([&](DictationState& d) { return d.stop_times.find(id); }));

  // A stop that transcribes hands the draft on instead.
  const auto next = base::Uuid::v4();
  ASSERT_TRUE(start(next).ok);
  ASSERT_TRUE(stop(true).ok);
  EXPECT_EQ(modes_->log().back(), "release_draft " + next.to_string());
}

TEST_F(CaptureCommandsTest, StopBeforeAnyStartAnswersTheStatusWithoutMarks) {
  auto stopped = stop();
  ASSERT_TRUE(stopped.ok) << stopped.text;
  EXPECT_TRUE(answer_json(stopped)->at("id").is_null());
  // Without an id the command touches neither drafts nor contexts.
  EXPECT_TRUE(modes_->log().empty());
}

TEST_F(CaptureCommandsTest, ListMergesBothStoresNewestFirstAndSurvivesADamagedRecord) {
  // Three recordings in creation order: one native only, one only in the API store (imported, then
  // its native folder removed), and one imported whose API record is then damaged.
  std::vector<base::Uuid> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(base::Uuid::v4());
    ASSERT_TRUE(start(ids.back()).ok);
    speak();
    ASSERT_TRUE(stop().ok);
    // A second between recordings gives each its own creation time, so the expected order does not
    // depend on how ties are sorted.
    clock_->advance(std::chrono::seconds(1));
  }
  const auto &native = ids[0], &api_only = ids[1], &damaged = ids[2];
  for (const auto& id : {api_only, damaged})
    ASSERT_TRUE(call("main", "capture_import", Json{{"id", id.to_string()}}.dump()).ok);
  // Removed through the recorder directly. The delete command would have taken the API store's
  // copy along with it.
  ASSERT_TRUE(app_->state->capture.remove(api_only).has_value());
  ASSERT_TRUE(app_->state->capture.remove(damaged).has_value());
  // A lone brace is not valid JSON, so the record can no longer be read while its folder is still
  // there.
  ASSERT_TRUE(base::fs::write_file_atomically(pipeline()->recordings()->dir(damaged) / "recording.json", "{"));

  auto got = answer_json(call("main", "capture_get", Json{{"id", api_only.to_string()}}.dump()));
  ASSERT_TRUE(got);
  // The answer comes from the API store's metadata: one chunk is filled in, and the native
  // `sample_rate` is absent.
  EXPECT_EQ(got->at("chunk_count"), 1);
  EXPECT_FALSE(got->contains("sample_rate"));
  EXPECT_EQ(call("main", "capture_get", Json{{"id", base::Uuid::v4().to_string()}}.dump()).text, "null");

  auto listed = answer_json(call("main", "capture_list"));
  ASSERT_TRUE(listed) << call("main", "capture_list").text;
  // The damaged recording is missing from the list, but the other two are still shown.
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->at(0).at("id"), api_only.to_string());
  EXPECT_EQ(listed->at(1).at("id"), native.to_string());
  EXPECT_GE(listed->at(0).at("created_at_ms").get<std::uint64_t>(), listed->at(1).at("created_at_ms").get<std::uint64_t>());
}

TEST_F(CaptureCommandsTest, PreviewStartNeedsALocalModelAndTheRecordingInProgress) {
  const auto id = base::Uuid::v4();
  const auto local = options_for(ProviderId::local);
  EXPECT_EQ(preview_start(id, local).text, transcription::kCaptureNotActive);
  ASSERT_TRUE(start(id).ok);
  struct Case {
    base::Uuid id;
    TranscriptionOptions options;
    std::string_view refusal;
  };
  // Each case has one thing wrong: first the right recording with a remote provider, then a local
  // model with an id that is not being recorded.
  for (const auto& c : {Case{id, options_for(ProviderId::openai, "whisper-1"), transcription::kNeedsLocalModel},
                        Case{base::Uuid::v4(), local, transcription::kCaptureNotActive}}) {
    auto answer = preview_start(c.id, c.options);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.refusal);
  }
  // A refused start must not register a preview loop.
  EXPECT_TRUE(app_->state->running_previews.get().empty());

  // An older recording's options are dropped; cleanup is stored off; a second start changes nothing.
  app_->state->early_final.set({{base::Uuid::v4(), local}});
  auto with_cleanup = local;
  with_cleanup.cleanup = ::transcription::cleanup_policy::Enabled{{ProviderId::openai, "gpt-4o-mini"}};
  auto first = preview_start(id, with_cleanup);
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text, "null");
  // Compared as a whole map: one entry, with cleanup off again and the older recording's entry
  // gone.
  const std::map<base::Uuid, TranscriptionOptions> stored{{id, local}};
  EXPECT_EQ(app_->state->early_final.get(), stored);
  // Asks for another model, so an overwrite would show: the stored options must still name the
  // first one.
  auto again = preview_start(id, options_for(ProviderId::local, "whisper-base"));
  EXPECT_EQ(again.text, "null");
  EXPECT_EQ(app_->state->early_final.get(), stored);
  EXPECT_TRUE(previewing(id));
}

TEST_F(CaptureCommandsTest, PreviewPassRunsOnlyOnGrowthFromHalfASecond) {
  const auto id = base::Uuid::v4();
  ASSERT_TRUE(start(id).ok);
  std::uint64_t bytes = 0;
  // The loop is built by hand and stepped with `pass`, so no clock is involved. The last argument
  // supplies the audio; it reads `bytes` by reference, and each step sets how much has been
  // recorded.
  transcription::PreviewLoop loop(services(), id, options_for(ProviderId::local),
                                  [&](std::stop_token) -> std::expected<providers::SavedAudio, std::string> {
                                    providers::SavedAudio audio;
                                    audio.metadata.id = id;
                                    audio.prepared.emplace(dir_ / "prepared.pcm", bytes);
                                    return audio;
                                  });
  std::optional<base::sync::Permit> slot;
  struct Step {
    const char* what;
    std::uint64_t bytes;
    std::function<void()> arrange;
    bool previewed;
    std::uint64_t watermark;
  };
  // Half a second is 16,000 bytes. From there on the watermark follows the size of the audio
  // whether the preview succeeded, failed or was skipped. At 17,000 the failure is therefore not
  // tried again until more audio has arrived, and the 18,000 seen while the slot was taken count
  // as dealt with.
  const Step steps[] = {
      {"just under half a second", 15'998, nullptr, false, 0},
      {"half a second", 16'000, nullptr, true, 16'000},
      {"no growth", 16'000, nullptr, false, 16'000},
      {"a failing preview", 17'000, [&] { local_->fail_previews(true); }, true, 17'000},
      {"the same audio after the failure", 17'000, [&] { local_->fail_previews(false); }, false, 17'000},
      {"the slot taken", 18'000, [&] { slot = base::sync::Permit::try_take(app_->service->preview()->slot()); },
       false, 18'000},
      {"the slot free again", 19'000, [&] { slot.reset(); }, true, 19'000},
      {"an unfinished job", 20'000, [&] { unfinished_job(); }, false, 20'000},
  };
  for (const auto& step : steps) {
    if (step.arrange) step.arrange();
    bytes = step.bytes;
    // The provider's list grows over all steps, so each step is judged by the difference: one call
    // or none.
    const auto before = local_->previews().size();
    // A failed or skipped preview does not end the loop; the pass still answers that it should go
    // on.
    EXPECT_TRUE(loop.pass({})) << step.what;
    EXPECT_EQ(local_->previews().size() - before, step.previewed ? 1u : 0u) << step.what;
    EXPECT_EQ(loop.watermark(), step.watermark) << step.what;
  }
  // Only the previews that gave text reach the draft and the page, in that order of keys.
  const auto text = id.to_string();
  // The second preview failed but was counted, hence 1 and 3 with no 2 between them.
  EXPECT_EQ(previews_sent(), (std::vector<std::string>{"main {\"id\":\"" + text + "\",\"text\":\"preview 1\"}",
                                                       "main {\"id\":\"" + text + "\",\"text\":\"preview 3\"}"}));
  std::vector<std::string> drafts;
  for (const auto& line : modes_->log())
    if (line.starts_with("prepare_draft")) drafts.push_back(line);
  EXPECT_EQ(drafts, (std::vector<std::string>{"prepare_draft " + text + " preview 1", "prepare_draft " + text + " preview 3"}));
}

TEST_F(CaptureCommandsTest, LivePreviewReachesThePageUntilTheStopAndTheFinalStartsOnlyWhenTranscribing) {
  std::vector<base::Uuid> ids;
  // The untranscribed dictation goes first. A final wrongly started for it would then stand ahead
  // of the other's in the provider's list.
  for (bool transcribe : {false, true}) {
    const auto id = ids.emplace_back(base::Uuid::v4());
    ASSERT_TRUE(start(id).ok);
    // Six pieces make 600 ms, just past the half second the first preview needs.
    for (int i = 0; i < 6; ++i) speak();
    ASSERT_TRUE(preview_start(id, options_for(ProviderId::local)).ok);
    // The prefix contains the id, so previews sent for the first dictation cannot satisfy the wait
    // for the second.
    const auto prefix = "main {\"id\":\"" + id.to_string() + "\",\"text\":\"preview ";
    ASSERT_TRUE(passes_until([&] {
      auto sent = previews_sent();
      return std::any_of(sent.begin(), sent.end(), [&](const std::string& p) { return p.starts_with(prefix); });
    }));
    const auto sent = previews_sent().size();
    ASSERT_TRUE(stop(transcribe).ok);
    // Both kinds of stop take the stored options out, though only one goes on to use them.
    EXPECT_TRUE(app_->state->early_final.get().empty());
    // The loop notices the stop on a later pass, so the clock has to keep moving until it leaves.
    ASSERT_TRUE(passes_until([&] { return !previewing(id); }));
    EXPECT_EQ(previews_sent().size(), sent) << "nothing is sent once the recording has stopped";
    if (transcribe) {
      ASSERT_TRUE(passes_until([&] { return has(marks(id), "final_ahead_done"); }));
      EXPECT_TRUE(has(marks(id), "final_ahead_start"));
    }
  }
  // The untranscribed dictation's final was never started; the other one's was queued after it.
  EXPECT_EQ(local_->transcribed(), (std::vector<base::Uuid>{ids[1]}));
  EXPECT_FALSE(has(marks(ids[0]), "final_ahead_start"));
}

TEST_F(CaptureCommandsTest, SinglePreviewAnswersTheTextOrWhyNot) {
  const auto id = base::Uuid::v4();
  auto ask = [&] {
    return call("main", "capture_preview",
                Json{{"id", id.to_string()}, {"options", base::json::to_value(options_for(ProviderId::local))}}.dump());
  };
  EXPECT_EQ(ask().text, transcription::kCaptureNotActive);
  ASSERT_TRUE(start(id).ok);
  for (int i = 0; i < 6; ++i) speak();
  // The recorder prepares audio for previews beside the recording; a preview asked for before any
  // is ready would have nothing to work on.
  ASSERT_TRUE(passes_until([&] {
    auto preview = app_->state->capture.preview(id);
    return preview && preview->prepared_bytes > 0;
  }));
  auto answered = ask();
  ASSERT_TRUE(answered.ok) << answered.text;
  // The text is answered as a JSON string, quotes included.
  EXPECT_EQ(answered.text, "\"preview 1\"");

  const std::string unavailable = local_stt::unavailable().message;
  {
    // Taken for this block only. The slot is free again before the unfinished job is added, so
    // each refusal has a single cause.
    auto slot = base::sync::Permit::try_take(app_->service->preview()->slot());
    EXPECT_EQ(ask().text, unavailable);
  }
  unfinished_job();
  EXPECT_EQ(ask().text, unavailable);
  // Only the answered request reached the provider; the two refused ones stopped before it.
  EXPECT_EQ(local_->previews().size(), 1u);
}

TEST_F(CaptureCommandsTest, DeleteRefusalsInTheirOrder) {
  const auto kept = base::Uuid::v4();
  record_and_import(kept);
  const auto recording = base::Uuid::v4();
  // This recording goes on through all the cases. The others still get refusals of their own,
  // which shows that recording one thing does not block the deletion of another.
  ASSERT_TRUE(start(recording).ok);

  std::optional<base::sync::Gate::Hold> maintenance;
  const auto service = app_->service;
  // An ordinary file where the data folder should be keeps the pipeline from opening.
  const auto not_a_folder = dir_ / "not-a-folder";
  ASSERT_TRUE(base::fs::write_file_atomically(not_a_folder, "x"));
  struct Case {
    const char* name;
    base::Uuid id;
    std::function<void()> arrange;
    std::string_view refusal;
  };
  // The case with the job comes last: the job is held and stays unfinished, so it would refuse any
  // later deletion of the same recording.
  const Case cases[] = {
      {"storage gate held", kept, [&] { maintenance = app_->state->storage.try_enter(); }, kDeleteMaintenance},
      {"being recorded", recording, nullptr, kStopBeforeDeleting},
      {"pipeline cannot open", kept,
       [&] {
         app_->service = api::Service::create(api::Config::from({{"QUILLO_DATA_DIR", not_a_folder.string()},
                                                                 {"QUILLO_STATE_DIR", (dir_ / "state").string()}}),
                                              clock_, base::system_clock());
       },
       kSavedAudioUnavailable},
      // The job store refuses under its own lock; the sentence is the deletion's own.
      {"a job still queued", kept, [&] { unfinished_job(kept); }, kCouldNotDelete},
  };
  for (const auto& c : cases) {
    maintenance.reset();
    app_->service = service;
    if (c.arrange) c.arrange();
    auto answer = remove(c.id);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.refusal) << c.name;
    // One case swaps the service. The original has to be back before the stores are checked, or
    // the pipeline helper would use the one that cannot open.
    app_->service = service;
    // A refused deletion is all or nothing for the audio: both the native and the API copy must
    // still be there.
    EXPECT_TRUE(*app_->state->capture.get(kept)) << c.name;
    EXPECT_TRUE(pipeline()->recordings()->audio(kept).has_value()) << c.name;
  }
}

TEST_F(CaptureCommandsTest, DeleteRemovesBothCopiesAndTheContextUnlessAFinishedJobStillUsesIt) {
  struct Case {
    const char* name;
    bool transcribed;
    bool canceled;
    bool context_dropped;
  };
  // Audio is removed in all three cases; only the context differs. A finished job keeps it, since
  // its mode run still reads it, unless the dictation was canceled.
  for (const auto& c : {Case{"never transcribed", false, false, true}, Case{"transcribed", true, false, false},
                        Case{"transcribed, then canceled", true, true, true}}) {
    const auto id = base::Uuid::v4();
    const auto text = id.to_string();
    record_and_import(id);
    if (c.transcribed) {
      auto job = pipeline()->jobs()->submit(jobs::testing::request_for(id, ProviderId::local));
      ASSERT_TRUE(job.has_value()) << c.name;
      // Deletion is refused while a job is unfinished, so the job has to succeed first.
      ASSERT_TRUE(passes_until([&] {
        auto now = pipeline()->jobs()->get(job->id);
        return now && std::holds_alternative<::transcription::job_status::Succeeded>(now->status);
      })) << c.name;
    }
    if (c.canceled) app_->state->delivery.with([&](delivery::Delivery& d) {
      // A session has to be in the delivery table for the deletion to find it canceled.
      d.start(text, std::nullopt);
      d.canceled(text);
    });
    auto answer = remove(id);
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.text;
    EXPECT_EQ(answer.text, "null");
    EXPECT_FALSE(*app_->state->capture.get(id)) << c.name;
    EXPECT_FALSE(pipeline()->recordings()->audio(id).has_value()) << c.name;
    EXPECT_TRUE(has(modes_->log(), "discard_draft " + text)) << c.name;
    // The log line includes the number of jobs handed over, so this also checks that the canceled
    // dictation's one job was found.
    EXPECT_EQ(has(modes_->log(), "discard_recording_context " + text + " jobs=" + (c.transcribed ? "1" : "0")),
              c.context_dropped)
        << c.name;
    const auto calls = reader_->calls();
    const auto forgotten = context::ContextReaderFake::Call{"forget", text, std::nullopt};
    EXPECT_EQ(std::find(calls.begin(), calls.end(), forgotten) != calls.end(), c.context_dropped) << c.name;
    EXPECT_TRUE(remove(id).ok) << c.name << ": deleting again finds nothing left to refuse";
  }
  // A mode run still working on the recording keeps its context, and the deletion says why.
  const auto id = base::Uuid::v4();
  record_and_import(id);
  // The recording was never transcribed, so the deletion gets as far as discarding the context,
  // and the mode service's own sentence reaches the page unchanged.
  modes_->fail_discarding("Wait for text processing to finish before discarding context.");
  auto answer = remove(id);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "Wait for text processing to finish before discarding context.");
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// The whole desktop over the in-memory layers: one dictation is delivered, then a second one records
// with its live preview running while a delivery waits for its mode run, and the shutdown comes.
// Every thread the application made has ended when it returns, and the clock never moved: a wait
// for a time-out on the way would never have ended.
TEST_F(CaptureCommandsTest, ShutdownDuringALivePreviewAndAPendingDeliveryEndsEveryThread) {
  auto apps = std::make_shared<platform::frontmost::FakeFrontmost>();
  const auto editor = apps->launch(platform::frontmost::fake_pid(4100), 1700000000.25, "Editor");
  apps->bring_to_front(platform::frontmost::fake_pid(4100));
  app_->frontmost = apps;
  auto keys = std::make_shared<platform::paste::FakePaste>();
  auto results = std::make_shared<delivery::FakeModeResults>();
  auto delivering = std::make_shared<delivery::Services>();
  delivering->clipboard = std::make_shared<platform::clipboard::FakeClipboard>();
  delivering->keys = keys;
  delivering->modes = [results]() -> std::expected<std::shared_ptr<delivery::ModeResults>, std::string> {
    return results;
  };
  delivering->replacement_valid = [](std::string_view) { return true; };
  // The delivery commands join the capture commands in one table and are served again, so both
  // work on the same application state.
  auto ops = capture_operations(services());
  ops.merge(delivery::operations(app_, delivering));
  serve_main(std::move(ops));

  // The first dictation, from the recording to the paste.
  const auto first = base::Uuid::v4();
  // Dispatch and capture are reported by hand, as the capture commands do not do it; without them
  // the session would have no target and no number.
  app_->state->delivery.with([&](delivery::Delivery& t) {
    t.start(first.to_string(), editor);
    t.captured(first.to_string());
  });
  record_and_import(first);
  // The same editor at the stop as at the start, and still in front, so the delivery has a window
  // to paste into.
  app_->state->delivery.with([&](delivery::Delivery& t) { t.stopped(first.to_string(), editor); });
  auto job = pipeline()->jobs()->submit(jobs::testing::request_for(first, ProviderId::local));
  ASSERT_TRUE(job.has_value());
  // The worker's waits run on the test's clock; the local stand-in answers at once.
  ASSERT_TRUE(passes_until([&] {
    auto now = pipeline()->jobs()->get(job->id);
    return now && std::holds_alternative<::transcription::job_status::Succeeded>(now->status);
  }));
  ASSERT_TRUE(call("main", "prepare_delivery", Json{{"jobId", job->id.to_string()}}.dump()).ok);
  const auto delivered = call("main", "deliver_transcript",
                              Json{{"sessionId", first.to_string()}, {"jobId", job->id.to_string()},
                                   {"text", "hello there"}}
                                  .dump());
  ASSERT_TRUE(delivered.ok) << delivered.text;
  // Proves that the first dictation went all the way through, so the shutdown below meets an
  // application that has really been working.
  EXPECT_EQ(keys->pastes().size(), 1u);

  // The second: recording, its live preview looping on the runtime, and a delivery waiting.
  const auto second = base::Uuid::v4();
  ASSERT_TRUE(start(second).ok);
  for (int i = 0; i < 6; ++i) speak();
  ASSERT_TRUE(preview_start(second, options_for(ProviderId::local)).ok);
  ASSERT_TRUE(previewing(second));
  // From here a prepare blocks inside the fake. The call below is therefore made without waiting
  // for its answer, which comes as a future.
  results->hold_prepare();
  auto pending = windows_->invoke("main", "prepare_delivery", Json{{"jobId", job->id.to_string()}}.dump());
  // Returns once the call is inside the held prepare. Shutting down earlier could find it still
  // queued and test something else.
  results->wait_for_prepares(1);

  const auto clock_before = clock_->now();
  desktop_->shutdown();
  // A zero wait: the pending call must have been answered by the time the shutdown returned, not
  // at some point afterwards.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(pending.get().ok);
  EXPECT_EQ(clock_->now(), clock_before);
  // What the test itself still holds of the application goes too; then no thread made since SetUp
  // is left but the process-wide joiner of loops that ended their own owner, which the first loop
  // of the process starts and which lives until the process exits.
  app_.reset();
  // These may own threads of their own, and the fixture would otherwise keep them until its
  // teardown, after the count.
  dispatcher_.reset();
  runtime_.reset();
  microphone_.reset();
  const auto left = threads_since_set_up();
  // Zero or one, because the joiner may have been started by an earlier test in the same process
  // and then is not new here.
  EXPECT_LE(left.size(), 1u);
  for (const auto& name : left) EXPECT_EQ(name, base::runtime::kJoinerThreadName);
}

}  // namespace
}  // namespace shell

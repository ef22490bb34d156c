/*
 * Tests the capture commands from the page's call down to the stored audio. SetUp joins the shell
 * and capture operations in one dispatcher behind a fake window shell, with a fake mode service
 * and context reader underneath. A test arranges the fakes or the shell state, calls commands as
 * the main window would, and then checks the answers, the fakes' logs and both recording stores.
 * Sound arrives only when speak() delivers it, and record times follow the fixture's clock.
 */
#include "apps/desktop/shell/capture_commands.h"

#include <gtest/gtest.h>

#include "apps/api/jobs/runtime.h"
#include "apps/desktop/shell/capture_modes_fake.h"
#include "apps/desktop/shell/context/reader_fake.h"
#include "apps/desktop/shell/shell_fixture.h"
#include "base/fs/atomic_file.h"
#include "base/fs/read.h"
#include "base/sha256.h"

namespace shell {
namespace {

using cleanup::modes::ModeKind;
using Json = base::json::Value;

// The shell with the capture commands over an in-memory mode service and context reader, driven
// through the same dispatch and window shell the pages use.
class CaptureCommandsTest : public ShellFixture {
 protected:
  // The order matters: the base fixture makes the application and runtime, the dispatcher takes
  // the merged operations, and the window shell is built over that dispatcher. The application's
  // window handle is then pointed at this shell before the main window exists.
  void SetUp() override {
    ShellFixture::SetUp();
    auto ops = shell_operations(app_);
    // The mode service is given as a function that reads the members when it is called, so a test
    // can make it unavailable after SetUp.
    ops.merge(capture_operations({app_, reader_, [this]() -> std::expected<std::shared_ptr<CaptureModes>, std::string> {
                                    if (modes_unavailable_) return std::unexpected(*modes_unavailable_);
                                    return modes_;
                                  }}));
    dispatcher_ = std::make_shared<Dispatcher>(std::move(ops), runtime_);
    windows_ = std::make_unique<platform::shell::FakeWindowShell>(shell_callbacks(app_, dispatcher_, runtime_),
                                                                   "pellwick://localhost/");
    app_->windows = windows_.get();
    ASSERT_TRUE(windows_->create_window({"main", "index.html", "Pellwick Ziduvid"}).has_value());
  }

  platform::shell::IpcAnswer start(const base::Uuid& id, std::string language = "en") {
    return call("main", "capture_start", Json{{"id", id.to_string()}, {"language", language}}.dump());
  }
  // With no argument the key is left out altogether, which leaves the choice to the command's own
  // default.
  platform::shell::IpcAnswer stop(std::optional<bool> transcribe = std::nullopt) {
    return call("main", "capture_stop", transcribe ? Json{{"transcribe", *transcribe}}.dump() : "{}");
  }
  // 100 ms of the test stream.
  void speak() {
    std::vector<std::int16_t> buffer(9600);
    // The position runs on across calls, so successive buffers form one unbroken signal.
    for (auto& s : buffer) s = capture::signal_at(played_++);
    ASSERT_TRUE(microphone_->deliver(std::span<const std::int16_t>(buffer)));
  }
  std::optional<Json> answer_json(const platform::shell::IpcAnswer& answer) {
    if (!answer.ok) return std::nullopt;
    return Json::parse(answer.text);
  }
  std::shared_ptr<jobs::runtime::Pipeline> pipeline() { return *app_->service->pipeline(); }
  // Hashes the audio the API store holds; "none" can never equal a real hash, so it marks a
  // missing recording.
  std::string api_audio_sha(const base::Uuid& id) {
    auto audio = pipeline()->recordings()->audio(id);
    if (!audio) return "none";
    return base::sha256_hex(*base::fs::read_file(audio->path));
  }
  // Changes the first default profile and makes it active, so the next start without a mode
  // request binds it.
  void select_mode(ModeKind kind, cleanup::modes::ContextPolicy policy) {
    auto settings = cleanup::modes::ModeSettings::defaults();
    settings.profiles.front().kind = kind;
    settings.profiles.front().context = policy;
    settings.active = settings.profiles.front().id;
    modes_->set_settings(settings);
  }

  std::shared_ptr<context::ContextReaderFake> reader_ = std::make_shared<context::ContextReaderFake>();
  std::shared_ptr<CaptureModesFake> modes_ = std::make_shared<CaptureModesFake>();
  // When set, opening the mode service fails with this text.
  std::optional<std::string> modes_unavailable_;
  std::uint64_t played_ = 0;
};

// Follows one recording from start to import and compares the two stored files by hash, so a
// changed byte anywhere in the audio would show.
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
  auto native = base::fs::read_file(app_->store.path(id) / "audio.wav");
  ASSERT_TRUE(native.has_value());
  EXPECT_GT(native->size(), 44u + 9600u);
  EXPECT_EQ(api_audio_sha(id), base::sha256_hex(*native));

  // Listed once, as its native record.
  auto listed = answer_json(call("main", "capture_list"));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).at("id"), id.to_string());
  // Only the native record has this field; the list test below shows that an API record lacks it.
  // Its presence tells which of the two copies was listed.
  EXPECT_TRUE(listed->at(0).contains("sample_rate"));
}

// An import is refused for an id nobody recorded and for a recording still running, and the second
// refusal must leave nothing in the API store.
TEST_F(CaptureCommandsTest, ImportRefusals) {
  const auto id = base::Uuid::v4();
  auto missing = call("main", "capture_import", Json{{"id", id.to_string()}}.dump());
  EXPECT_EQ(missing.ok, false);
  EXPECT_EQ(missing.text, kSavedAudioUnavailable);

  ASSERT_TRUE(start(id).ok);
  speak();
  auto during = call("main", "capture_import", Json{{"id", id.to_string()}}.dump());
  EXPECT_EQ(during.ok, false);
  EXPECT_EQ(during.text, "Stop recording before transcription.");
  EXPECT_EQ(api_audio_sha(id), "none");
}

// Every round clears all obstacles and then arranges one, so the refusal text shows which check
// answered.
TEST_F(CaptureCommandsTest, StartRefusalsInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string_view refusal;
  };
  // Declared outside the table because the hold must outlive the arranging function: it has to
  // last until start() has answered, and the next round releases it.
  std::optional<base::sync::Gate::Hold> maintenance;
  const Case cases[] = {
      {"storage gate held", [&] { maintenance = app_->state->storage.try_enter(); }, kMaintenance},
      {"history reloading", [&] { app_->state->history_reloading = true; }, kCleanupFinishing},
      {"quitting", [&] { app_->state->quitting = true; }, kCaptureDisabled},
      {"mode service cannot open", [&] { modes_unavailable_ = "Modes unavailable."; }, "Modes unavailable."},
      {"settings unreadable", [&] { modes_->set_settings(std::unexpected(std::string("Bad settings."))); },
       "Bad settings."},
      {"requested mode deleted",
       [&] { app_->state->mode_request.set(std::pair{std::string("SESSION"), std::string("gone")}); }, kNoDefaultMode},
      {"binding fails", [&] { modes_->fail_binding("Binding failed."); }, "Binding failed."},
      {"recorder refuses the language", [&] {}, "Invalid recording configuration."},
  };
  for (const auto& c : cases) {
    maintenance.reset();
    app_->state->history_reloading = false;
    app_->state->quitting = false;
    modes_unavailable_.reset();
    modes_->set_settings(cleanup::modes::ModeSettings::defaults());
    modes_->fail_binding(std::nullopt);
    c.arrange();
    const auto id = base::Uuid::v4();
    auto request = app_->state->mode_request.get();
    // The table is built before the round's id exists, so "SESSION" marks the request and is
    // replaced here. Without the swap the request would belong to another session and be ignored.
    if (request && request->first == "SESSION") app_->state->mode_request.set(std::pair{id.to_string(), request->second});
    // This refusal comes from an argument and not from state, so the case is picked by name and
    // its arranging function does nothing.
    auto answer = start(id, std::string(c.name) == "recorder refuses the language" ? "xx" : "en");
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.text, c.refusal) << c.name;
    // Matters most for the last case, where the recorder refuses after the mode was bound and the
    // binding has to be undone.
    EXPECT_FALSE(modes_->bound(id)) << c.name;  // nothing stays bound
  }
  // The gate was only held for the command: a start now succeeds.
  maintenance.reset();
  EXPECT_TRUE(start(base::Uuid::v4()).ok);
}

TEST_F(CaptureCommandsTest, ModeRequestOfThisSessionWinsAndIsAlwaysTaken) {
  const auto settings = cleanup::modes::ModeSettings::defaults();
  // With a single profile, `other` would be the active one and the test could not tell the two
  // apart.
  ASSERT_GE(settings.profiles.size(), 2u);
  const auto other = settings.profiles.back().id;
  const auto id = base::Uuid::v4();

  app_->state->mode_request.set(std::pair{base::Uuid::v4().to_string(), other});  // another session's
  ASSERT_TRUE(start(id).ok);
  // The other session's request does not affect this one, yet it is gone afterwards, so it cannot
  // surface at a later start.
  EXPECT_EQ(modes_->bound(id)->profile_id, settings.active);
  EXPECT_FALSE(app_->state->mode_request.get());
  ASSERT_TRUE(stop().ok);

  const auto next = base::Uuid::v4();
  app_->state->mode_request.set(std::pair{next.to_string(), other});
  ASSERT_TRUE(start(next).ok);
  EXPECT_EQ(modes_->bound(next)->profile_id, other);
}

// The table covers both sides of the rule: a regular mode never asks, even with every policy flag
// on; a super mode asks once a flag is on; a command mode asks even with an empty policy.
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
    // The start answers without waiting for the context, so the test waits for its completion
    // before it stops and reads the results.
    ASSERT_TRUE(modes_->wait_completed(id));
    ASSERT_TRUE(stop().ok);
    // The reader's log grows over all rounds, so the search matches the recording id as well as
    // the kind of call.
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

TEST_F(CaptureCommandsTest, FailedContextIsForgottenAndAFailedStartUndoesTheBinding) {
  select_mode(ModeKind::command, {});
  // A failed capture must not fail the recording: the start below still succeeds, and the reader
  // is told to forget the id.
  reader_->set_capture(std::unexpected(std::string("no selection")));
  const auto id = base::Uuid::v4();
  ASSERT_TRUE(start(id).ok);
  ASSERT_TRUE(modes_->wait_completed(id));
  ASSERT_TRUE(stop().ok);
  const auto forgotten = context::ContextReaderFake::Call{"forget_later", id.to_string(), std::nullopt};
  auto calls = reader_->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), forgotten), calls.end());

  const auto refused = base::Uuid::v4();
  // The recorder refuses "xx" only after the mode is bound, so both the binding and the context
  // already asked for must be cleaned up.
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
  // Keeps the lines about this recording and drops the binding, which leaves what happened from
  // the stop on.
  for (const auto& line : modes_->log())
    if (line.find(text) != std::string::npos && line.rfind("bind_recording", 0) != 0) tail.push_back(line);
  // The comparison fixes order and count: one stop discards the draft twice, and the context is
  // then completed with none.
  EXPECT_EQ(tail, (std::vector<std::string>{"discard_draft " + text, "discard_draft " + text,
                                            "complete_context_capture " + text + " none"}));
  // The stop time is kept under the recording's id even when nothing will be transcribed.
  EXPECT_TRUE(app_->state->stop_times.get().find(id));

  // A stop that transcribes hands the draft on instead.
  const auto next = base::Uuid::v4();
  ASSERT_TRUE(start(next).ok);
  ASSERT_TRUE(stop(true).ok);
  // Being the last entry, the release also shows that no discard followed it.
  EXPECT_EQ(modes_->log().back(), "release_draft " + next.to_string());
}

// With no recording there is no id to act on: the stop still succeeds, answers a null id and never
// calls the mode service.
TEST_F(CaptureCommandsTest, StopBeforeAnyStartAnswersTheStatusWithoutMarks) {
  auto stopped = stop();
  ASSERT_TRUE(stopped.ok) << stopped.text;
  EXPECT_TRUE(answer_json(stopped)->at("id").is_null());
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
    // Sets the creation times a second apart, so newest first has one right answer.
    clock_->advance(std::chrono::seconds(1));
  }
  const auto &native = ids[0], &api_only = ids[1], &damaged = ids[2];
  for (const auto& id : {api_only, damaged})
    ASSERT_TRUE(call("main", "capture_import", Json{{"id", id.to_string()}}.dump()).ok);
  ASSERT_TRUE(app_->state->capture.remove(api_only).has_value());
  // With its native copy removed, this recording exists only as an API record, so the damage below
  // leaves no readable record of it.
  ASSERT_TRUE(app_->state->capture.remove(damaged).has_value());
  // A lone brace is cut-off JSON, so the record file exists but cannot be parsed.
  ASSERT_TRUE(base::fs::write_file_atomically(pipeline()->recordings()->dir(damaged) / "recording.json", "{"));

  auto got = answer_json(call("main", "capture_get", Json{{"id", api_only.to_string()}}.dump()));
  ASSERT_TRUE(got);
  // A chunk count without a sample rate shows that the answer came from the API store, as the
  // native record is gone.
  EXPECT_EQ(got->at("chunk_count"), 1);
  EXPECT_FALSE(got->contains("sample_rate"));
  // An unknown id is answered with null.
  EXPECT_EQ(call("main", "capture_get", Json{{"id", base::Uuid::v4().to_string()}}.dump()).text, "null");

  auto listed = answer_json(call("main", "capture_list"));
  ASSERT_TRUE(listed) << call("main", "capture_list").text;
  // Three were recorded and one is damaged: the list leaves that one out and still gives the other
  // two.
  ASSERT_EQ(listed->size(), 2u);
  // Recorded second, one second after the native one, so it comes first.
  EXPECT_EQ(listed->at(0).at("id"), api_only.to_string());
  EXPECT_EQ(listed->at(1).at("id"), native.to_string());
  EXPECT_GE(listed->at(0).at("created_at_ms").get<std::uint64_t>(), listed->at(1).at("created_at_ms").get<std::uint64_t>());
}

}  // namespace
}  // namespace shell

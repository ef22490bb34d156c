/*
 * Drives the storage commands through a Desk, an application on a temporary root, and checks both
 * their answers and what is left in the stores afterwards. The fixture wires the operations to the
 * desk's history and context fakes, whose recorded calls show what a deletion asked of them. State
 * carries over between calls: a preview stores the selection that a later clear names by id, a
 * completed deletion leaves the reload flag set, and the storage gate refuses commands while a
 * test holds it. The order of calls within a test therefore matters.
 */
#include "apps/desktop/storage_controls/storage_controls.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "apps/api/jobs/test_support.h"
#include "apps/desktop/shell/testing/desk.h"
#include "apps/desktop/storage_controls/storage_controls.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"

namespace shell::storage_controls {
namespace {


// Before any real time the recorder's own clock stamps its recordings with, so native recordings
// fall after every cut-off the tests choose.
constexpr std::uint64_t kNow = 1'700'000'000'000;

// What an answer says: its JSON, or its sentence.
std::string said(const Answer& answer) { return answer ? answer->dump() : answer.error(); }

// The storage commands over real stores on a temporary root, the in-memory recorder, a fake
// history and context reader, called as the main page calls them.
class StorageControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The cut-off is judged against this clock and not the machine's, so kNow passes as a date and
    // kNow + 1 is refused whenever the tests run.
    desk_.clock->set_unix_ms(kNow);
    // The lambda keeps its own pointer to the fake that history_ also names, so calls made by the
    // commands show up in the assertions.
    desk_.ops = operations({desk_.app, desk_.reader, [h = desk_.history] { return h; }});
  }

  std::shared_ptr<jobs::runtime::Pipeline> pipeline() { return desk_.pipeline(); }
  Shell& state() { return *desk_.app->state; }
  Answer call(const std::string& command, const Json& args = Json::object()) { return desk_.call(command, args); }

  // A recording only the API's store holds (an upload), created at `created_at_ms`.
  base::Uuid save_api(std::uint64_t created_at_ms) {
    ::transcription::RecordingMetadata m;
    m.id = base::Uuid::v4();
    m.created_at_ms = created_at_ms;
    m.mime_type = "audio/wav";
    // Kept equal to the number of bytes written to the source file below.
    m.byte_length = 3200;
    m.duration_ms = 100;
    const auto source = dir_.path() / (m.id.to_string() + ".wav");
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // import that follows finds the whole file.
    std::ofstream(source, std::ios::binary) << std::string(3200, '\0');
    // EXPECT and not ASSERT, because a fatal assertion cannot return from a function with a
    // result. After a failed import the id is still handed back and the test goes on, already
    // marked as failed.
    EXPECT_TRUE(pipeline()->recordings()->import_native(m, source, std::nullopt).has_value());
    return m.id;
  }
  // Two layers: value() needs the recorder's lookup itself to succeed, and only the inner
  // has_value() says whether the recording exists.
  bool native(const base::Uuid& id) { return state().capture.get(id).value().has_value(); }
  bool in_api(const base::Uuid& id) { return pipeline()->recordings()->get(id).has_value(); }

  Answer preview(std::optional<std::uint64_t> before_ms, bool history) {
    Json args{{"history", history}};
    // Without a date the key is left out altogether, not sent as null.
    if (before_ms) args["beforeMs"] = *before_ms;
    return call("storage_preview", args);
  }
  Answer clear(const std::string& id) { return call("storage_clear", Json{{"previewId", id}}); }
  // A fatal assertion returns from this helper alone; the test that called it runs on, marked as
  // failed.
  void on_strand(std::function<void(DictationState&)> f) { ASSERT_TRUE(state().dictation.ask(std::move(f))); }
  void page_state(std::optional<Json> snapshot) {
    // The lambda refers to the parameter, which is sound only because ask has run it by the time
    // it returns.
    on_strand([&](DictationState& d) { d.last_snapshot = snapshot; });
  }
  std::vector<context::ContextReaderFake::Call> forgotten() {
    std::vector<context::ContextReaderFake::Call> out;
    for (const auto& c : desk_.reader->calls())
      if (c.kind == "forget") out.push_back(c);
    return out;
  }

  // The order of these members matters: the desk opens its root inside dir_ and is destroyed
  // before the folder goes, and history_ refers into desk_, so it comes last.
  base::testing::TempDir dir_;
  Desk desk_{dir_.path() / "root"};
  std::shared_ptr<history::HistoryFake>& history_ = desk_.history;
};

TEST(StorageBusy, OnlyADictationUnderWayIsBusy) {
  // "saved" and "failed" stand beside the busy states to pin down that a finished dictation no
  // longer blocks storage, whatever its outcome. The number 3 checks that a state of the wrong
  // type is passed over and does not throw.
  const std::pair<std::optional<Json>, bool> cases[] = {
      {std::nullopt, false},
      {Json::object(), false},
      {Json{{"state", 3}}, false},
      {Json{{"state", "idle"}}, false},
      {Json{{"state", "saved"}}, false},
      {Json{{"state", "failed"}}, false},
      {Json{{"state", "requesting"}}, true},
      {Json{{"state", "capturing"}}, true},
      {Json{{"state", "saving"}}, true},
      {Json{{"state", "queued"}}, true},
      {Json{{"state", "transcribing"}}, true},
  };
  for (const auto& [snapshot, expected] : cases)
    EXPECT_EQ(busy(snapshot), expected) << (snapshot ? snapshot->dump() : "none");
}

TEST_F(StorageControlsTest, IdleRuleRefusesWhatStillRunsAndPassesTheRest) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool idle;
  };
  // The recording case has to stay last: the loop resets the page, the pending start and the
  // reload flag between cases, but nothing stops a recording, so every case after it would be
  // refused too.
  const Case cases[] = {
      {"nothing", [] {}, true},
      {"page saved", [&] { page_state(Json{{"state", "saved"}}); }, true},
      {"page idle", [&] { page_state(Json{{"state", "idle"}}); }, true},
      {"page queued", [&] { page_state(Json{{"state", "queued"}}); }, false},
      {"start pending", [&] { on_strand([](DictationState& d) { d.pending_start = "s"; }); }, false},
      {"page reloading", [&] { state().history_reloading = true; }, false},
      {"recording", [&] { ASSERT_TRUE(state().capture.start(base::Uuid::v4(), "en").has_value()); }, false},
  };
  for (const auto& c : cases) {
    // All cases share one application, so each starts by undoing what an earlier one may have set.
    // Otherwise a refusal could come from the case before.
    page_state(std::nullopt);
    on_strand([](DictationState& d) { d.pending_start.reset(); });
    state().history_reloading = false;
    c.arrange();
    auto answer = idle(state());
    EXPECT_EQ(answer.has_value(), c.idle) << c.name;
    if (!answer) {
      EXPECT_EQ(answer.error(), kNotIdle) << c.name;
    }
  }
}

TEST_F(StorageControlsTest, HistoryResumeClearsTheFlagUnlessADeletionRuns) {
  // The round with false shows that a resume with no deletion before it is accepted as well.
  for (bool flag : {true, false}) {
    state().history_reloading = flag;
    auto answer = call("history_resume");
    EXPECT_TRUE(answer.has_value()) << said(answer);
    EXPECT_FALSE(state().history_reloading.load());
  }
  state().history_reloading = true;
  // Held until the test ends, this stands in for a deletion in progress. The flag must survive the
  // refused resume, since the page has not yet reloaded after that deletion.
  auto held = state().storage.try_enter();
  auto answer = call("history_resume");
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(said(answer), kDeletionRunning);
  EXPECT_TRUE(state().history_reloading.load());
  // The gate is still held here, yet the answer is about the caller: who asks is checked before
  // whether a deletion runs.
  EXPECT_EQ(said(desk_.call("history_resume", Json::object(), "overlay")), "Untrusted document.");
}

TEST_F(StorageControlsTest, PreviewCutOffIsTodayAtTheLatestAndHistoryNeedsOne) {
  struct Case {
    std::optional<std::uint64_t> before_ms;
    bool history;
    std::optional<std::string_view> refusal;
  };
  // The limits on both sides: kNow is the latest date accepted and one millisecond more is
  // refused, as is 0. History without a date is sent to the command that deletes everything, while
  // audio without a date may be previewed.
  const Case cases[] = {
      {kNow, false, std::nullopt},
      {kNow, true, std::nullopt},
      {kNow + 1, false, kChooseEarlierDate},
      {0, false, kChooseEarlierDate},
      {std::nullopt, true, kUseDeleteAll},
      {std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto label = fmt::format("before {} history {}", c.before_ms ? std::to_string(*c.before_ms) : "none", c.history);
    auto answer = preview(c.before_ms, c.history);
    EXPECT_EQ(answer.has_value(), !c.refusal) << label << ": " << said(answer);
    if (c.refusal) {
      EXPECT_EQ(said(answer), *c.refusal) << label;
      continue;
    }
    auto json = (*answer);
    // A missing date comes back as an explicit null, so the member is present in every answer.
    EXPECT_EQ(json.at("before_ms"), c.before_ms ? Json(*c.before_ms) : Json(nullptr)) << label;
    EXPECT_EQ(json.at("history"), c.history) << label;
  }
}

TEST_F(StorageControlsTest, PreviewCountsEachRecordingOnceAndOnlyJobsOfSelectedOnes) {
  const auto both = base::Uuid::v4();
  desk_.record(both);  // after every cut-off below
  desk_.import(both);
  const auto old_upload = save_api(kNow - 10'000);
  const auto new_upload = save_api(kNow + 10'000);
  // A job whose recording folder has since gone from the disk.
  const auto gone = save_api(kNow - 20'000);
  ASSERT_TRUE(pipeline()->jobs()->submit(jobs::testing::request_for(old_upload)).has_value());
  ASSERT_TRUE(pipeline()->jobs()->submit(jobs::testing::request_for(new_upload)).has_value());
  ASSERT_TRUE(pipeline()->jobs()->submit(jobs::testing::request_for(gone)).has_value());
  // Removed only after the job was submitted, which leaves a job that names a recording no longer
  // on the disk.
  ASSERT_TRUE(base::fs::remove_tree(pipeline()->recordings()->root() / gone.to_string()).has_value());

  struct Case {
    std::optional<std::uint64_t> before_ms;
    bool history;
    std::vector<base::Uuid> selected;
    std::uint64_t jobs;
  };
  // The ids are random, so their order differs from run to run. The stored selection is compared
  // element by element and is expected in ascending order.
  auto sorted = [](std::vector<base::Uuid> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // With no date, `both` counts once although two stores hold it, giving three recordings, and the
  // two uploads bring one job each. With kNow as the date only old_upload, 10,000 ms earlier, is
  // selected: one recording and one job.
  const Case cases[] = {
      {std::nullopt, false, sorted({both, old_upload, new_upload}), 2},
      {kNow, false, {old_upload}, 1},
      {kNow, true, {old_upload}, 1},  // the job whose recording is gone adds nothing
  };
  for (const auto& c : cases) {
    auto answer = preview(c.before_ms, c.history);
    ASSERT_TRUE(answer.has_value()) << said(answer);
    auto json = (*answer);
    EXPECT_EQ(json.at("recordings"), c.selected.size());
    EXPECT_EQ(json.at("jobs"), c.jobs);
    // The selection is read back from the shell's state because that is what a later clear works
    // from; the page sees only the counts and the id.
    auto stored = state().storage_preview.get();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->id.to_string(), json.at("id"));
    EXPECT_EQ(stored->recording_ids, c.selected);
    // What the page receives keeps the answer's own member order.
    EXPECT_EQ(page_reply(answer).text,
              fmt::format(R"({{"id":"{}","recordings":{},"jobs":{},"history":{},"before_ms":{}}})",
                          stored->id.to_string(), c.selected.size(), c.jobs, c.history,
                          c.before_ms ? std::to_string(*c.before_ms) : "null"));
  }
}

TEST_F(StorageControlsTest, OnlyTheLastPreviewClearsAndAFailedOneKeepsIt) {
  const auto id = base::Uuid::v4();
  desk_.record(id);
  auto first = preview(std::nullopt, false);
  // The same request again gets a new id and takes the place of the first preview, even though
  // nothing changed in between.
  auto second = preview(std::nullopt, false);
  ASSERT_TRUE(first.has_value() && second.has_value());
  const auto first_id = (*first).at("id").get<std::string>();
  const auto second_id = (*second).at("id").get<std::string>();
  {
    // The block limits how long the gate is held. Both commands are refused inside it, and the
    // second preview must still be valid once the gate is free.
    auto held = state().storage.try_enter();
    auto refused = preview(std::nullopt, false);
    EXPECT_EQ(said(refused), kMaintenance);
    EXPECT_EQ(said(clear(second_id)), kMaintenance);
  }
  // A stale id deletes nothing and also leaves the stored preview alone, or the clear with
  // second_id below would fail.
  auto stale = clear(first_id);
  EXPECT_FALSE(stale.has_value());
  EXPECT_EQ(said(stale), kReviewAgain);
  EXPECT_TRUE(native(id));

  auto cleared = clear(second_id);
  ASSERT_TRUE(cleared.has_value()) << said(cleared);
  EXPECT_EQ((*cleared), (Json{{"history", false}, {"recording_ids", {id.to_string()}}}));
  EXPECT_FALSE(native(id));
  // Without history no transcript or saved context is touched.
  EXPECT_TRUE(history_->calls().empty());
  EXPECT_TRUE(forgotten().empty());
  // The page has to reload even when only audio went, so the flag is set without history too.
  EXPECT_TRUE(state().history_reloading.load());
}

TEST_F(StorageControlsTest, ClearingWithHistoryRemovesTranscriptsBeforeTheDateAndTheirContext) {
  const auto old_upload = save_api(kNow - 10'000);
  auto made = preview(kNow, true);
  ASSERT_TRUE(made.has_value()) << said(made);
  auto cleared = clear((*made).at("id").get<std::string>());
  ASSERT_TRUE(cleared.has_value()) << said(cleared);
  EXPECT_FALSE(in_api(old_upload));
  EXPECT_EQ(history_->calls(), std::vector<std::string>{"clear_local_before " + std::to_string(kNow)});
  // Context is forgotten by recording id, one call for the single selected upload, whereas
  // deleting all history makes one call with no id.
  ASSERT_EQ(forgotten().size(), 1u);
  EXPECT_EQ(forgotten()[0].recording_id, old_upload.to_string());
}

// A preview with history but no date cannot come from the page; should one be stored, the audio
// still goes and the answer says the transcripts could not.
TEST_F(StorageControlsTest, ClearingWithHistoryButNoDateDeletesTheAudioThenRefuses) {
  const auto id = base::Uuid::v4();
  desk_.record(id);
  const auto preview_id = base::Uuid::v4();
  // Placed in the state directly, since the preview command refuses this combination: one
  // recording, no jobs, history wanted, no date.
  state().storage_preview.set(Preview{preview_id, 1, 0, true, std::nullopt, {id}});
  auto answer = clear(preview_id.to_string());
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(said(answer), kNoDeletionDate);
  EXPECT_FALSE(native(id));
  EXPECT_TRUE(history_->calls().empty());
  // A clear that ends in an error does not ask the page to reload, although the audio is already
  // gone.
  EXPECT_FALSE(state().history_reloading.load());
}

TEST_F(StorageControlsTest, HistoryDeleteRefusesWhileThePageIsBusy) {
  const auto id = base::Uuid::v4();
  desk_.record(id);
  page_state(Json{{"state", "queued"}});
  auto answer = call("history_delete");
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(said(answer), kStopBeforeHistory);
  EXPECT_TRUE(native(id));
  page_state(std::nullopt);
  // With the page idle again only the gate is in the way, so the refusal changes from the one
  // about recording to the one asking to try again.
  auto held = state().storage.try_enter();
  EXPECT_EQ(said(call("history_delete")), kMaintenanceTryAgain);
}

TEST_F(StorageControlsTest, HistoryDeleteCountsNativeOnlyRecordingsAndSharedOnesOnce) {
  const auto shared = base::Uuid::v4(), never_imported = base::Uuid::v4(), also_never = base::Uuid::v4();
  for (const auto& id : {shared, never_imported, also_never}) desk_.record(id);
  desk_.import(shared);
  const auto upload = save_api(kNow);
  // Gives the shell a live delivery, so that the empty list checked after the deletion means
  // something.
  state().delivery.with([](delivery::Delivery& d) { d.start("s", std::nullopt); });

  auto answer = call("history_delete");
  ASSERT_TRUE(answer.has_value()) << said(answer);
  // Three native recordings and one upload make 4; counting `shared` once in each store would give
  // 5. No job was submitted, so that count is 0.
  EXPECT_EQ((*answer), (Json{{"deleted_jobs", 0}, {"deleted_recordings", 4}}));
  for (const auto& id : {shared, never_imported, also_never}) EXPECT_FALSE(native(id));
  EXPECT_FALSE(in_api(upload));
  EXPECT_EQ(history_->calls(), std::vector<std::string>{"clear_local_history"});
  ASSERT_EQ(forgotten().size(), 1u);
  EXPECT_EQ(forgotten()[0].recording_id, std::nullopt);
  EXPECT_TRUE(state().delivery.get().live().empty());
  EXPECT_TRUE(state().history_reloading.load());

  // The reload flag is still set from the first run, and the deletion is expected to go through
  // all the same, with nothing left to count.
  auto again = call("history_delete");
  ASSERT_TRUE(again.has_value()) << said(again);
  EXPECT_EQ((*again), (Json{{"deleted_jobs", 0}, {"deleted_recordings", 0}}));
}

TEST_F(StorageControlsTest, HistoryDeleteReportsTranscriptCopiesItCouldNotClear) {
  history_->fail("disk full");
  auto answer = call("history_delete");
  EXPECT_EQ(said(answer), kCopiesNotCleared);
  // The failure comes before the last step, so the page is not told to reload.
  EXPECT_FALSE(state().history_reloading.load());
}

TEST_F(StorageControlsTest, StatusCountsAHardLinkedFileOnceAndTheAudio) {
  const auto id = base::Uuid::v4();
  desk_.record(id);
  const auto models = desk_.app->root / "Models";
  std::filesystem::create_directories(models / "speech");
  ASSERT_TRUE(base::fs::write_file_atomically(models / "weights.bin", std::string(5000, 'w')));
  // Two names for the same 5,000 bytes: the models must measure 5000 and not 10000.
  std::filesystem::create_hard_link(models / "weights.bin", models / "speech" / "weights.bin");
  std::filesystem::create_directories(desk_.app->root / "State");
  ASSERT_TRUE(base::fs::write_file_atomically(desk_.app->root / "State" / "x.json", std::string(70, 's')));

  auto answer = call("storage_status");
  ASSERT_TRUE(answer.has_value()) << said(answer);
  auto json = (*answer);
  EXPECT_EQ(json.at("models_bytes"), 5000u);
  EXPECT_EQ(json.at("data_limit_bytes"), 21'474'836'480u);
  const auto folder = desk_.app->store.path(id);
  std::uint64_t audio = 0;
  // A file that cannot be read adds nothing to the sum, so the check below for more than 0 keeps
  // the comparison from passing on two zeros.
  for (auto name : {"audio.wav", "prepared.pcm"})
    if (auto bytes = base::fs::read_file(folder / name)) audio += bytes->size();
  ASSERT_GT(audio, 0u);
  EXPECT_EQ(json.at("audio_bytes"), audio);
  // Lower bounds only, because the data and state folders may hold other files besides the ones
  // this test knows about.
  EXPECT_GE(json.at("data_bytes").get<std::uint64_t>(), audio);
  EXPECT_GE(json.at("state_bytes").get<std::uint64_t>(), 70u);
}

}  // namespace
}  // namespace shell::storage_controls

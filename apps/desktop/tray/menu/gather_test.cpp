#include "apps/desktop/tray/menu/gather.h"

#include <gtest/gtest.h>

namespace shell::tray {
namespace {

using base::json::Value;

transcription::Job succeeded(std::string id, std::string recording, std::uint64_t at, std::string text,
                             transcription::Vocabulary vocabulary = {}) {
  transcription::Job job;
  job.id = *base::Uuid::parse(id);
  job.request.recording_id = *base::Uuid::parse(recording);
  job.request.options.vocabulary = std::move(vocabulary);
  job.created_at_ms = at;
  transcription::job_status::Succeeded done;
  done.result.transcript.raw_text = std::move(text);
  job.status = done;
  return job;
}

constexpr const char* kJobA = "0b7e1c2a-5d4f-4c6b-9a8e-3f2d1c0b9a87";
constexpr const char* kJobB = "1b7e1c2a-5d4f-4c6b-9a8e-3f2d1c0b9a87";
constexpr const char* kJobC = "2b7e1c2a-5d4f-4c6b-9a8e-3f2d1c0b9a87";
constexpr const char* kRecA = "aaaaaaaa-5d4f-4c6b-9a8e-3f2d1c0b9a87";
constexpr const char* kRecB = "bbbbbbbb-5d4f-4c6b-9a8e-3f2d1c0b9a87";

// Sources with planted answers; counts the slow reads.
struct FakeSources final : Sources {
  Preferences prefs{"Ctrl+Shift+F9", "Ctrl+Shift+F10", true};
  System sys{true, false};
  std::optional<Value> snap;
  bool pending = false;
  std::optional<bool> capture = false;
  std::optional<std::expected<Microphones, std::string>> mics = Microphones{{{"usb", "USB"}}, std::nullopt};
  std::optional<std::vector<Mode>> mode_list = std::vector<Mode>{{"plain", "Plain", "", true, true}};
  std::optional<std::pair<Catalogue, bool>> cat =
      std::pair{Catalogue{{{"en", "English", "English", "", true, true}}, "", {{"openai:whisper-1", "w", "w", "", true, true}}, {}},
                true};
  std::vector<transcription::Job> store;
  bool store_readable = true;
  std::optional<std::string> polish;
  bool flag = false;
  int microphone_reads = 0, catalogue_reads = 0, job_reads = 0, scans = 0;

  Preferences preferences() override { return prefs; }
  System system() override { return sys; }
  std::optional<Value> snapshot() override { return snap; }
  bool pending_start() override { return pending; }
  std::optional<bool> capture_active() override { return capture; }
  std::optional<std::expected<Microphones, std::string>> microphones() override {
    ++microphone_reads;
    return mics;
  }
  std::optional<std::vector<Mode>> modes() override { return mode_list; }
  std::optional<std::pair<Catalogue, bool>> catalogue() override {
    ++catalogue_reads;
    return cat;
  }
  PhaseResult phase() override { return {Phase::Ready, false}; }
  std::optional<std::uint64_t> recording_since() override { return std::nullopt; }
  std::optional<transcription::Job> job(const base::Uuid& id) override {
    ++job_reads;
    for (const auto& j : store)
      if (j.id == id) return j;
    return std::nullopt;
  }
  std::optional<std::vector<transcription::Job>> jobs() override {
    ++scans;
    if (!store_readable) return std::nullopt;
    return store;
  }
  std::optional<std::string> polished(const base::Uuid&) override { return polish; }
  bool scanned() override { return flag; }
  void mark_scanned() override { flag = true; }
};

Value snapshot(Value state, Value job = nullptr, Value session = "s") {
  return Value{{"state", std::move(state)}, {"job_id", std::move(job)}, {"session_id", std::move(session)}};
}

TEST(TrayGather, PageStateAndFlags) {
  FakeSources s;
  // No snapshot yet: the page is not ready and only a pending start makes it busy.
  s.pending = true;
  auto f = gather(s, Facts{}, false);
  EXPECT_FALSE(f.page_ready);
  EXPECT_TRUE(f.busy);
  EXPECT_TRUE(f.active);
  EXPECT_EQ(f.dictate_keys, "Ctrl+Shift+F9");
  EXPECT_TRUE(f.panel_on);
  EXPECT_TRUE(f.sounds);
  EXPECT_FALSE(f.duck_audio);
  // A state that is a number counts as idle.
  s.pending = false;
  s.snap = snapshot(7);
  f = gather(s, Facts{}, false);
  EXPECT_TRUE(f.page_ready);
  EXPECT_FALSE(f.busy);
  EXPECT_FALSE(f.active);
  struct Case {
    const char* state;
    bool busy, active;
  };
  for (const auto& c : {Case{"capturing", true, true}, Case{"requesting", true, true}, Case{"transcribing", false, true},
                        Case{"saving", false, true}, Case{"queued", false, true}, Case{"idle", false, false}}) {
    s.snap = snapshot(c.state);
    f = gather(s, Facts{}, false);
    EXPECT_EQ(f.busy, c.busy) << c.state;
    EXPECT_EQ(f.active, c.active) << c.state;
  }
  // An unreadable capture status counts as not recording.
  s.capture = std::nullopt;
  EXPECT_FALSE(gather(s, Facts{}, false).recording);
}

TEST(TrayGather, MicrophonesAreReadOnOpeningOrWhenNeverRead) {
  FakeSources s;
  auto first = gather(s, Facts{}, false);
  EXPECT_EQ(s.microphone_reads, 1);
  ASSERT_EQ(first.devices.size(), 2u);
  EXPECT_EQ(first.devices[0], (Device{"System default", std::nullopt, true}));
  // Periodic gatherings keep what was read; opening reads again.
  (void)gather(s, first, false);
  EXPECT_EQ(s.microphone_reads, 1);
  (void)gather(s, first, true);
  EXPECT_EQ(s.microphone_reads, 2);
  // While recording, not even opening reads them.
  s.capture = true;
  auto recording = gather(s, first, true);
  EXPECT_EQ(s.microphone_reads, 2);
  EXPECT_EQ(recording.devices, first.devices);

  // A failed list: no devices, its own sentence, kept until the menu opens.
  s.capture = false;
  s.mics = std::unexpected(std::string("No access to microphones."));
  auto failed = gather(s, Facts{}, false);
  EXPECT_TRUE(failed.devices.empty());
  EXPECT_EQ(failed.microphone_error, "No access to microphones.");
  (void)gather(s, failed, false);
  EXPECT_EQ(s.microphone_reads, 3);
  // A task that did not complete.
  s.mics = std::nullopt;
  EXPECT_EQ(gather(s, Facts{}, true).microphone_error, std::string(kMicrophonesUnavailable));
}

TEST(TrayGather, DevicesMarkTheSavedChoiceEvenWhenItIsGone) {
  const auto rows = devices(Microphones{{{"a", "Mic A"}, {"b", "Mic B"}}, "gone"});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_FALSE(rows[0].selected);
  EXPECT_EQ(rows[3], (Device{"gone (unavailable)", "gone", true}));
  EXPECT_TRUE(devices(Microphones{{{"a", "Mic A"}}, "a"})[1].selected);
}

TEST(TrayGather, WithoutASettingsObjectTheCatalogueIsEmptyAndTriedAgain) {
  FakeSources s;
  s.cat = std::nullopt;
  Facts previous;
  previous.rtl = true;
  auto f = gather(s, previous, false);
  EXPECT_TRUE(f.languages.empty());
  EXPECT_TRUE(f.engines.empty());
  EXPECT_FALSE(f.rtl);
  // Modes are read all the same.
  EXPECT_EQ(f.modes.size(), 1u);
  (void)gather(s, f, false);
  EXPECT_EQ(s.catalogue_reads, 2);
  // Once read, periodic gatherings keep it and opening reads it again.
  s.cat = FakeSources{}.cat;
  auto read = gather(s, f, false);
  EXPECT_TRUE(read.rtl);
  (void)gather(s, read, false);
  EXPECT_EQ(s.catalogue_reads, 3);
  (void)gather(s, read, true);
  EXPECT_EQ(s.catalogue_reads, 4);
  // A mode service that cannot be read keeps the previous modes.
  s.mode_list = std::nullopt;
  EXPECT_EQ(gather(s, read, true).modes, read.modes);
}

TEST(TrayGather, LastDictationFromTheSnapshotOrOneScanPerProcess) {
  FakeSources s;
  transcription::Vocabulary vocabulary;
  vocabulary.corrections = {{"pellwick", "Pellwick"}};
  s.store = {succeeded(kJobA, kRecA, 20, "older one"), succeeded(kJobB, kRecB, 30, "  pellwick rocks \n", vocabulary),
             succeeded(kJobC, kRecA, 40, " \t ")};
  // After a restart with no snapshot: the newest job with a non-blank transcript, once.
  auto f = gather(s, Facts{}, false);
  ASSERT_TRUE(f.last.has_value());
  EXPECT_EQ(f.last->job_id, kJobB);
  EXPECT_EQ(f.last->session_id, kRecB);
  EXPECT_EQ(f.last->raw, "pellwick rocks");
  // No mode output: the dictionary-processed text is what was pasted.
  EXPECT_EQ(f.last->pasted, "Pellwick rocks");
  EXPECT_EQ(f.last->at_ms, 30u);
  EXPECT_EQ(s.scans, 1);
  (void)gather(s, Facts{}, false);
  EXPECT_EQ(s.scans, 1);

  // A success for the job already shown: the store is not read.
  s.snap = snapshot("success", kJobB);
  auto same = gather(s, f, false);
  EXPECT_EQ(same.last, f.last);
  EXPECT_EQ(s.job_reads, 0);
  // A new success: read, and a mode output wins.
  s.polish = "Polished.";
  s.snap = snapshot("success", kJobA);
  auto next = gather(s, f, false);
  EXPECT_EQ(s.job_reads, 1);
  EXPECT_EQ(next.last->job_id, kJobA);
  EXPECT_EQ(next.last->pasted, "Polished.");
  // Anything that fails leaves the previous one.
  for (Value bad : {Value("not-a-uuid"), Value(kJobC), Value("3b7e1c2a-5d4f-4c6b-9a8e-3f2d1c0b9a87")}) {
    s.snap = snapshot("success", bad);
    EXPECT_EQ(gather(s, f, false).last, f.last) << bad;
  }
}

TEST(TrayGather, AScanThatFailsIsTriedAgain) {
  FakeSources s;
  s.store_readable = false;
  EXPECT_FALSE(gather(s, Facts{}, false).last.has_value());
  EXPECT_FALSE(s.flag);
  s.store_readable = true;
  s.store = {succeeded(kJobA, kRecA, 20, "hello")};
  EXPECT_EQ(gather(s, Facts{}, false).last->raw, "hello");
  EXPECT_TRUE(s.flag);
}

}  // namespace
}  // namespace shell::tray

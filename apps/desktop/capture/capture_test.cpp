/*
 * Drives the capture service from start to stored recording with an in-memory microphone and a
 * fake clock, and reads the results back from a temporary folder. Tests push buffers in, move time
 * by hand and then ask the service, whose worker drains the audio and commits it. Because the
 * worker runs on its own thread, tests either wait for a pass with advance or hold the worker
 * inside start with start_holding. Expected sizes follow from the stream: 10 ms is 1,920 bytes of
 * samples, and a saved file carries 80 bytes more.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "apps/desktop/capture/capture_fixture.h"
#include "apps/desktop/capture/permission.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/fs/file.h"
#include "base/testing/temp_dir.h"
#include "base/sync/notify.h"
#include "base/fs/read.h"
#include "dictation-audio/wav.h"

namespace capture {
namespace {

using namespace std::chrono_literals;

// Shares one microphone, clock and folder between a test and the service it builds. The mark
// callback captures this and runs while a recording starts and drains, which is how tests see or
// stop the worker at a known point.
class CaptureTest : public ::testing::Test {
 public:
  CaptureTest() {
    env.microphone = mic;
    env.clock = clock;
    env.marks.mark = [this](const base::Uuid&, std::string_view m) {
      marks.emplace_back(m);
      if (m == "capture_started" && hold) hold();
      if (m == "first_audio") heard.notify();
    };
  }
  // Builds the service on first use and returns the same one afterwards, so one test's recordings
  // and settings carry over from call to call.
  Capture& service() {
    if (!capture) capture.emplace(*storage::Store::open(folder.path() / "native-recordings", base::system_clock()), env);
    return *capture;
  }
  // One 10 ms buffer of the test stream.
  void play_buffer() {
    // 960 samples are 480 stereo frames, 10 ms at 48 kHz. played runs on across calls, so sample i
    // of a recording is signal_at(i) however many buffers it took. A failed ASSERT here leaves
    // only this helper, not the calling test.
    std::vector<std::int16_t> buffer(960);
    for (auto& s : buffer) s = signal_at(played++);
    ASSERT_TRUE(mic->deliver(std::span<const std::int16_t>(buffer)));
  }
  // Moves time on and waits until the worker has run a pass at the new time:
  // the first request may be served before that pass, the second only after
  // it. get() leaves the level window alone.
  void advance(base::Clock::Duration d) {
    clock->advance(d);
    // The nil id need not match a recording; has_value asks only that the request was answered
    // without an error.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(service().get(base::Uuid{}).has_value());
  }
  // Starts a recording and runs `during` while the worker is held inside that start (in its
  // "capture_started" mark: the input runs, nothing has been drained). Audio wakes the worker at
  // once, so this is how a test makes the worker fall behind the audio thread.
  std::expected<Status, std::string> start_holding(const base::Uuid& id, const std::function<void()>& during) {
    // Fills the optional on this thread, so the starter thread finds the service ready. The start
    // must reach its "capture_started" mark, because held.wait() returns on nothing else.
    service();
    std::latch held(1), go(1);
    hold = [&] {
      held.count_down();
      go.wait();
    };
    std::expected<Status, std::string> started;
    // start gives no answer while the worker sits in the mark, so it needs a thread of its own to
    // leave this one free for during.
    std::jthread starter([&] { started = service().start(id, "en"); });
    held.wait();
    during();
    go.count_down();
    // The join comes before started is read, so the two threads never touch it at once.
    starter.join();
    // The callback refers to latches local to this call; a later start must not run it.
    hold = nullptr;
    return started;
  }

  base::testing::TempDir folder;
  std::shared_ptr<platform::MicrophoneFake> mic = stereo_microphone();
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  Environment env;
  std::vector<std::string> marks;
  std::optional<Capture> capture;
  std::uint64_t played = 0;
  std::function<void()> hold;  // runs on the worker in the "capture_started" mark
  base::sync::Notify heard;    // the worker drained the first audible chunk
};

TEST_F(CaptureTest, RecordsThroughTheServiceIntoTheFolder) {
  const auto id = base::Uuid::v4();
  auto started = service().start(id, "en");
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(started->active);
  EXPECT_EQ(started->id, id);
  EXPECT_EQ(marks, (std::vector<std::string>{"capture_started"}));

  for (int i = 0; i < 50; ++i) play_buffer();
  advance(500ms);
  auto level = service().status();
  ASSERT_TRUE(level.has_value());
  // The stream swings between -15,000 and 15,000. With 32,768 as full scale its peak comes near
  // 0.46 and its rms, for evenly spread values, near 0.26, so both bounds leave room.
  EXPECT_GT(level->rms, 0.1f);
  EXPECT_GT(level->peak, 0.4f);
  EXPECT_EQ(level->level_sequence, 1u);
  EXPECT_TRUE(level->listening);
  EXPECT_EQ(level->elapsed, 500u);
  // Half a second of audio has been drained, but the first commit falls due at one second.
  EXPECT_EQ(level->saved_bytes, 0u);
  EXPECT_EQ(service().status(), level);  // no new samples: the same level
  EXPECT_EQ(marks.back(), "first_audio");

  for (int i = 0; i < 50; ++i) play_buffer();
  advance(500ms);  // one second since start: a commit
  // 100 buffers of 1,920 bytes make 192,000; the other 80 bytes of the file are not samples.
  EXPECT_EQ(service().status()->saved_bytes, 80u + 192'000u);
  // The clock stays put after these 250 ms, so only stop can drain and commit them.
  for (int i = 0; i < 25; ++i) play_buffer();

  auto stopped = service().stop();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_FALSE(stopped->active);
  EXPECT_TRUE(stopped->drain_confirmed);
  EXPECT_FALSE(stopped->error);
  // 125 buffers of 10 ms give 1,250, while the clock has moved just 1,000 ms.
  EXPECT_EQ(stopped->elapsed, 1250u);  // the audio's duration, not the wall clock
  EXPECT_EQ(stopped->saved_bytes, 80u + 240'000u);
  EXPECT_FALSE(mic->running());

  // A second store opened on the same folder shows what reached the disk, not what the service
  // remembers.
  const storage::Store store = *storage::Store::open(folder.path() / "native-recordings", base::system_clock());
  const auto rec = *store.get(id, storage::Read::live).value();
  EXPECT_EQ(rec.capture_state, storage::CaptureState::complete);
  EXPECT_EQ(rec.duration_ms, 1250u);
  const std::string wav = store.audio(id).value();
  auto pcm = dictation_audio::wav_pcm16(std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
  ASSERT_TRUE(pcm.has_value());
  ASSERT_EQ(pcm->data.size(), 240'000u);
  // The device already delivers 16-bit samples, so the file must hold them bit for bit, in order
  // and with no gap between the three batches.
  std::vector<std::int16_t> played_samples;
  for (std::uint64_t i = 0; i < played; ++i) played_samples.push_back(signal_at(i));
  EXPECT_EQ(std::memcmp(pcm->data.data(), played_samples.data(), pcm->data.size()), 0);
  auto prepared = store.prepared(id, rec);
  ASSERT_TRUE(prepared);
  // 20,000 two-byte samples for 1.25 s come to 16,000 a second, against 96,000 a second across
  // both channels in the wav.
  EXPECT_EQ(prepared->second, 2u * 20'000);

  // stop with nothing recording keeps the last recording's facts.
  auto again = service().stop();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *stopped);
}

// A worker that falls seconds behind its input (a starved thread on a loaded machine, a slow disk)
// is not a failure: once it runs again it drains every buffer, and the recording ends whole.
TEST_F(CaptureTest, AWorkerHeldForSecondsLosesNoAudio) {
  const auto id = base::Uuid::v4();
  // Nothing is drained during the hold, so this number has to fit in ChunkChannel::kCapacity; one
  // buffer beyond the capacity ends a recording, as the overflow case further down shows.
  constexpr std::uint64_t kBuffers = 500;  // five seconds of 10 ms buffers
  ASSERT_TRUE(start_holding(id, [&] {
                for (std::uint64_t i = 0; i < kBuffers; ++i) play_buffer();
              }).has_value());
  advance(1s);
  auto stopped = service().stop();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->error, std::nullopt);
  EXPECT_TRUE(stopped->drain_confirmed);
  EXPECT_EQ(stopped->saved_bytes, 80u + kBuffers * 1'920u);

  const storage::Store store = *storage::Store::open(folder.path() / "native-recordings", base::system_clock());
  EXPECT_EQ(store.get(id, storage::Read::live).value()->capture_state, storage::CaptureState::complete);
  const std::string wav = store.audio(id).value();
  auto pcm = dictation_audio::wav_pcm16(std::span(reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()));
  ASSERT_TRUE(pcm.has_value());
  ASSERT_EQ(pcm->data.size(), played * 2);
  for (std::uint64_t i = 0; i < played; ++i) {
    // Puts each sample together low byte first, as wav stores it, so that a failure names the
    // first sample that is lost or out of place.
    const auto s = static_cast<std::int16_t>(pcm->data[2 * i] | (pcm->data[2 * i + 1] << 8));
    ASSERT_EQ(s, signal_at(i)) << "sample " << i;
  }
}

TEST_F(CaptureTest, SilenceTurnsListeningOnAfterTwoSeconds) {
  ASSERT_TRUE(service().start(base::Uuid::v4(), "mixed").has_value());
  const std::vector<std::int16_t> silence(960, 0);
  // The input runs and delivers, but every sample is zero, so the chunk does not count as first
  // audio.
  ASSERT_TRUE(mic->deliver(std::span<const std::int16_t>(silence)));
  // One millisecond short of the limit, then exactly on it: listening turns on at 2,000 ms, not
  // after it.
  advance(1'999ms);
  EXPECT_FALSE(service().status()->listening);
  advance(1ms);
  EXPECT_TRUE(service().status()->listening);
  // A further second with listening already on shows that the mark is not sent again.
  advance(1s);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "listening_without_audio"), 1);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "first_audio"), 0);
}

TEST_F(CaptureTest, RefusalsWhileRecording) {
  const auto id = base::Uuid::v4();
  const auto other = base::Uuid::v4();
  // Leaves a finished recording behind, to show later that remove refuses the active one only.
  ASSERT_TRUE(service().start(other, "en").has_value());
  ASSERT_TRUE(service().stop().has_value());
  ASSERT_TRUE(service().start(id, "en").has_value());
  EXPECT_EQ(service().start(base::Uuid::v4(), "en").error(), "Recording is already active.");
  EXPECT_EQ(service().select_microphone("Desk").error(), "Stop recording before changing the microphone.");
  EXPECT_EQ(service().remove(id).error(), "Stop recording before deleting audio.");
  EXPECT_TRUE(service().prefer_built_in(true).has_value());  // stored for the next start
  EXPECT_EQ(service().get(id).value()->capture_state, storage::CaptureState::capturing);
  EXPECT_EQ(service().preview(other).error(), "Prepared preview unavailable.");
  play_buffer();
  // The preview needs drained audio, so the worker must complete a pass over the buffer first.
  advance(30ms);
  EXPECT_TRUE(service().preview(id).has_value());
  EXPECT_TRUE(service().remove(other).has_value());
  // Removing a recording that is already gone is an error, not a quiet success.
  EXPECT_EQ(service().remove(other).error(), storage::kDiskFailure);
  // Only the active recording is left: the start refused above added nothing to the list.
  EXPECT_EQ(service().list()->size(), 1u);

  // quiesce ends the running recording with its audio drained, and starts are then refused until
  // resume.
  auto quiet = service().quiesce();
  ASSERT_TRUE(quiet.has_value());
  EXPECT_TRUE(quiet->drain_confirmed);
  EXPECT_EQ(service().start(base::Uuid::v4(), "en").error(), "Recorder is shutting down.");
  // An abandoned quit resumes the recorder.
  ASSERT_TRUE(service().resume().has_value());
  EXPECT_TRUE(service().start(base::Uuid::v4(), "en").has_value());
}

TEST_F(CaptureTest, InterruptionsEndTheRecording) {
  // One way to break a recording from outside, with the whole error text the status must then
  // carry.
  struct Case {
    const char* name;
    std::function<void(CaptureTest&)> cause;
    std::string error;
  };
  const Case cases[] = {
      {"device lost", [](CaptureTest& t) { t.mic->lose_device(); },
       "Microphone or storage interrupted. Saved audio is retained."},
      {"channel overflow",
       [](CaptureTest& t) {
         // The <= sends one buffer more than the channel holds while the worker drains none.
         // play_buffer still expects deliver to accept that last buffer; the loss shows up only in
         // the status.
         for (std::size_t i = 0; i <= ChunkChannel::kCapacity; ++i) t.play_buffer();
       },
       "Microphone or storage interrupted. Saved audio is retained."},
      {"permission revoked", [](CaptureTest& t) { t.mic->set_permission(platform::denied); },
       microphone_permission::require_authorized(platform::denied).error() + " Saved audio is retained."},
  };
  for (const Case& c : cases) {
    // Undoes a permission that a case took away, so the cases can stand in any order.
    mic->set_permission(platform::authorized);
    const auto id = base::Uuid::v4();
    // The start itself succeeds although the cause has already struck; the failure is reported by
    // the status once the worker runs on.
    ASSERT_TRUE(start_holding(id, [&] { c.cause(*this); }).has_value()) << c.name;
    advance(1s);
    auto s = service().status();
    EXPECT_FALSE(s->active) << c.name;
    EXPECT_EQ(s->error, c.error) << c.name;
    EXPECT_EQ(service().get(id).value()->capture_state, storage::CaptureState::interrupted) << c.name;
  }
}

TEST_F(CaptureTest, StartFailuresAndPermissionPrompt) {
  mic->set_permission(platform::not_determined);
  // A prompt left unanswered has its own message, distinct from a refusal, and the next start asks
  // again; hence two requests below.
  mic->set_request_answer(std::unexpected("no answer"));
  EXPECT_EQ(service().start(base::Uuid::v4(), "en").error(),
            "Microphone permission request was not completed. Respond to the permission prompt, then try recording "
            "again.");
  mic->set_request_answer(platform::denied);
  EXPECT_EQ(service().start(base::Uuid::v4(), "en").error(),
            microphone_permission::require_authorized(platform::denied).error());
  EXPECT_EQ(mic->permission_requests(), 2);
  mic->set_permission(platform::not_determined);
  mic->set_request_answer(platform::authorized);
  ASSERT_TRUE(service().start(base::Uuid::v4(), "en").has_value());
  ASSERT_TRUE(service().stop().has_value());

  mic->set_devices({{{1, "Desk", true}, {48'000, 2, platform::SampleFormat::i24}}});
  const auto id = base::Uuid::v4();
  EXPECT_EQ(service().start(id, "en").error(), "The microphone's default sample format is unsupported.");
  // The recording is already stored when the format is turned down, so it stays behind as
  // interrupted instead of vanishing.
  EXPECT_EQ(service().get(id).value()->capture_state, storage::CaptureState::interrupted);
  EXPECT_FALSE(service().status()->active);

  mic->set_devices({{{1, "Desk", true}, {48'000, 2, platform::SampleFormat::i16}}});
  mic->fail_start(true);
  EXPECT_EQ(service().start(base::Uuid::v4(), "en").error(),
            "Cannot start microphone. Check system microphone permissions.");
  // fail_start is still set, so this message shows that the configuration is read before the input
  // is started.
  mic->fail_config(true);
  EXPECT_EQ(service().start(base::Uuid::v4(), "en").error(),
            "Cannot open microphone. Check system permissions and input device.");
  // The bad language "EN" goes unreported while the microphone cannot be opened; the same call
  // gets its own error once both failures are switched off.
  EXPECT_EQ(service().start(base::Uuid::v4(), "EN").error(),
            "Cannot open microphone. Check system permissions and input device.");
  mic->fail_config(false);
  mic->fail_start(false);
  EXPECT_EQ(service().start(base::Uuid::v4(), "EN").error(), "Invalid recording configuration.");
}

TEST_F(CaptureTest, AudioWakesTheSleepingWorker) {
  ASSERT_TRUE(service().start(base::Uuid::v4(), "en").has_value());
  // Without this wait the buffer could arrive before the worker sleeps, and the test would pass
  // with no wake-up at all.
  ASSERT_TRUE(clock->wait_for_waiters(1));  // asleep until the next second of the recording
  play_buffer();
  // Neither time nor a request moves the worker: only the audio's arrival can.
  EXPECT_TRUE(heard.wait_until(*base::system_clock(), std::chrono::steady_clock::now() + 10s, {}));
}

TEST_F(CaptureTest, DroppingTheLastHandleInterruptsTheRecording) {
  const auto id = base::Uuid::v4();
  ASSERT_TRUE(service().start(id, "en").has_value());
  play_buffer();
  advance(0s);  // the worker has drained the buffer
  // No stop was called, so the recording must end as interrupted, not complete.
  capture.reset();  // joins the worker
  const storage::Store store = *storage::Store::open(folder.path() / "native-recordings", base::system_clock());
  const auto rec = *store.get(id, storage::Read::live).value();
  EXPECT_EQ(rec.capture_state, storage::CaptureState::interrupted);
  // The clock never moved, so no commit by the second came first: 80 + 1,920 = 2,000 bytes.
  EXPECT_EQ(rec.byte_length, 80u + 1'920u);  // what was drained is kept by the final commit
}

TEST_F(CaptureTest, ChunksPendingAtAnInterruptedFinishAreDiscarded) {
  const auto id = base::Uuid::v4();
  // The buffer is still queued when the permission check fails, and an interrupted finish does not
  // drain the queue.
  ASSERT_TRUE(start_holding(id, [&] {
                play_buffer();
                mic->set_permission(platform::denied);
                clock->advance(1s);  // the worker's first pass checks the permission before draining
              }).has_value());
  advance(0s);
  EXPECT_FALSE(service().status()->active);
  const storage::Store store = *storage::Store::open(folder.path() / "native-recordings", base::system_clock());
  const auto rec = *store.get(id, storage::Read::live).value();
  EXPECT_EQ(rec.capture_state, storage::CaptureState::interrupted);
  // Zero, not 80: without drained audio even the bytes ahead of the samples are not counted.
  EXPECT_EQ(rec.byte_length, 0u);
}

// Floats are scaled by 32,768 and clamped, unsigned values are shifted down by half their range,
// and wider integers keep their top 16 bits. So 1.0 would give 32,768 and is held at 32,767, and
// the 8-bit midpoint 128 gives 0.
TEST(SampleConversion, DeviceFormatsToSigned16) {
  EXPECT_EQ(to_i16(1.0f), 32767);
  EXPECT_EQ(to_i16(-1.0f), -32768);
  EXPECT_EQ(to_i16(0.5f), 16384);
  // -0.99999 × 32,768 is about -32,767.7, which rounding would take to -32,768.
  EXPECT_EQ(to_i16(-0.99999f), -32767);  // truncated toward zero
  // Converting NaN to an integer is undefined in C++, so it needs a defined result of its own.
  EXPECT_EQ(to_i16(std::nan("")), 0);
  EXPECT_EQ(to_i16(2.0), 32767);
  EXPECT_EQ(to_i16(std::uint8_t{128}), 0);
  EXPECT_EQ(to_i16(std::uint8_t{0}), -32768);
  EXPECT_EQ(to_i16(std::uint16_t{0}), -32768);
  EXPECT_EQ(to_i16(std::uint32_t{0xFFFF'FFFF}), 32767);
  EXPECT_EQ(to_i16(std::uint64_t{1} << 63), 0);
  EXPECT_EQ(to_i16(std::int8_t{-128}), -32768);
  EXPECT_EQ(to_i16(std::int16_t{-5}), -5);
  EXPECT_EQ(to_i16(std::int32_t{-65536}), -1);
  // Dividing by 2^48 and truncating would give 0; keeping the top bits gives -1.
  EXPECT_EQ(to_i16(std::int64_t{-1}), -1);  // sign kept
  EXPECT_EQ(to_i16(std::int64_t{0x7FFF} << 48), 32767);
}

TEST(PermissionGate, SentencesByStatus) {
  // The statuses are plain integers and only 3 passes.
  EXPECT_TRUE(microphone_permission::require_authorized(3).has_value());
  EXPECT_EQ(microphone_permission::require_authorized(0).error(),
            "Microphone access has not been granted. Allow the microphone permission request, then try recording "
            "again.");
  EXPECT_EQ(microphone_permission::require_authorized(1).error(),
            "Microphone access is restricted by the system. Ask your device administrator to allow microphone "
            "access, then quit and reopen the app and try recording again.");
  EXPECT_EQ(microphone_permission::require_authorized(2).error(),
            "Microphone access is denied. Allow Pellwick Ziduvid to use the microphone in your desktop's privacy "
            "settings, then quit and reopen the app and try recording again.");
  // Values outside 0 to 3 share one message and are refused, so an unknown status never counts as
  // permission.
  EXPECT_EQ(microphone_permission::require_authorized(4).error(), microphone_permission::require_authorized(9).error());
  EXPECT_NE(microphone_permission::require_authorized(4).error().find("Cannot verify the microphone permission."),
            std::string::npos);
}

}  // namespace
}  // namespace capture

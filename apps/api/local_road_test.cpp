// The local road end to end: spoken audio made by espeak-ng, a managed runtime running the stand-in
// speech worker under the real worker host, the real converter under the same host, the local
// provider, and the pipeline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/api/jobs/runtime.h"
#include "apps/api/jobs/test_support.h"
#include "apps/api/latency/trace.h"
#include "apps/api/local_speech.h"
#include "apps/api/local_stt/managed/runtime.h"
#include "apps/api/local_stt/mixed.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
#include "apps/api/recordings/audio_reader_fake.h"
#include "base/fs/read.h"
#include "base/json/document.h"
#include "base/testing/temp_dir.h"

namespace {

using local_stt::LocalProvider;
using local_stt::managed::ManagedRuntime;
using local_stt::testing::SpeechRuntimeFolder;
using namespace std::chrono_literals;

// 16 kHz mono PCM16 of `text` spoken by espeak-ng.
std::string speech(const base::testing::TempDir& dir, const std::string& name, const std::string& text) {
  const auto out = dir / (name + ".pcm");
  const std::string command = "espeak-ng -s 150 --stdout '" + text + "' | sox -q -t wav - -r 16000 -c 1 -b 16 -e signed -t raw '" +
                              out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto bytes = base::fs::read_file(out);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

std::string zeros(std::uint64_t ms) { return std::string(ms * 32, '\0'); }

struct Logged {
  std::string path;
  std::uint64_t audio_bytes = 0;
};

class LocalRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.prepare(SPEECH_WORKER_STANDIN_PATH, WORKER_HOST_PATH, false);
    // The real converter, in a folder of its own beside the worker host, as the bundle holds it.
    std::filesystem::create_directories(dir / "converter");
    std::filesystem::create_symlink("/usr/bin/ffmpeg", dir / "converter/ffmpeg");
    std::filesystem::create_symlink(WORKER_HOST_PATH, dir / "converter/quillo-worker-host");
    auto layout = folder.layout();
    layout.ffmpeg_path = dir / "converter/ffmpeg";
    ManagedRuntime::Options options;
    options.reconcile_loop = true;
    options.clock = base::system_clock();  // a real speech worker starts on real time
    auto opened = ManagedRuntime::open_with_catalog(layout, folder.catalog(), options);
    ASSERT_TRUE(opened.has_value());
    runtime = *opened;
    ASSERT_TRUE(SpeechRuntimeFolder::install_weights(*runtime, dir.path()));
    ASSERT_TRUE(local_stt::testing::select_when_free(*runtime, std::string(local_stt::testing::kModel)).has_value());
    auto ready = local_stt::testing::wait_for_worker(
        *runtime, [](const auto& s) { return std::holds_alternative<local_stt::managed::worker::Ready>(s); },
        base::system_clock()->now() + 60s);
    ASSERT_TRUE(std::holds_alternative<local_stt::managed::worker::Ready>(ready));

    LocalProvider::Options provider_options;
    provider_options.latency.detail = [tracker = tracker](const base::Uuid& id, std::string_view name,
                                                          base::json::Value value) {
      latency::detail(tracker->traces, id, name, std::move(value));
    };
    provider_options.silence = silence;
    provider_options.clock = base::system_clock();  // the real speech worker answers in real time
    auto made = LocalProvider::managed({[rt = runtime] { return rt; }}, provider_options);
    ASSERT_TRUE(made.has_value());
    provider = *made;

    // Two spoken phrases, each followed by a pause, so the copy holds two windows.
    first = speech(dir, "first", "The quick brown fox jumps over the lazy dog near the river bank.");
    second = speech(dir, "second", "Pack my box with five dozen liquor jugs before the evening.");
    ASSERT_GT(first.size(), 64'000u);
    ASSERT_GT(second.size(), 64'000u);
    recording = first + zeros(700) + second + zeros(700);
  }

  transcription::TranscriptionOptions options() const {
    transcription::TranscriptionOptions o;
    o.selection = {transcription::ProviderId::local, local_stt::testing::kModel};
    o.output_language = transcription::output_language::Preserve{};
    o.cleanup = transcription::cleanup_policy::Off{};
    return o;
  }

  // A saved recording of `pcm` with a prepared copy, as a finished native capture leaves it.
  transcription::SavedAudio saved(const std::string& pcm, const std::string& name, base::Uuid id) const {
    const auto path = dir / (name + ".prepared");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << pcm;
    std::ofstream(dir / (name + ".wav"), std::ios::binary | std::ios::trunc) << pcm;
    transcription::SavedAudio audio;
    audio.metadata.id = id;
    audio.metadata.mime_type = "audio/wav";
    audio.metadata.byte_length = pcm.size();
    audio.path = dir / (name + ".wav");
    audio.prepared = std::pair{path, pcm.size()};
    return audio;
  }

  // The transcription requests the stand-in has answered so far.
  std::vector<Logged> inferences() const {
    std::vector<Logged> out;
    auto text = base::fs::read_file(folder.cpu_dir() / "whisper-server.requests");
    if (!text.has_value()) return out;
    std::size_t at = 0;
    while (at < text->size()) {
      auto end = text->find('\n', at);
      auto line = base::json::Value::parse(text->substr(at, end - at));
      at = end + 1;
      if (line["path"] == "/inference") out.push_back({line["path"], line["audio_bytes"].get<std::uint64_t>()});
    }
    return out;
  }

  // A pipeline over the test folder whose only provider is the local one on the managed worker.
  std::shared_ptr<jobs::runtime::Pipeline> pipeline() {
    limits::Limits limits;
    limits.work_timeout = 900s;
    jobs::runtime::Options options_;
    options_.clock = base::system_clock();
    options_.cadence = base::system_clock();
    options_.latency = tracker;
    options_.silence = silence;
    auto adapter = std::make_shared<api::LocalSpeech>(provider, nullptr);
    auto opened = jobs::runtime::Pipeline::open_shared(dir / "data", {adapter}, dir / "modes", limits, 1 << 24, options_);
    EXPECT_TRUE(opened.has_value()) << opened.error().message;
    return opened.value_or(nullptr);
  }

  static transcription::RecordingMetadata metadata(const std::string& mime, std::uint64_t bytes) {
    transcription::RecordingMetadata m;
    m.id = base::Uuid::v4();
    m.created_at_ms = 1'700'000'000'000;
    m.mime_type = mime;
    m.byte_length = bytes;
    m.duration_ms = 1'000;
    return m;
  }

  // Submits a local job for the saved recording, lets the worker run it, and gives the job once it
  // has finished (or as it stands after a minute).
  transcription::Job run_job(jobs::runtime::Pipeline& pipeline, const base::Uuid& recording_id) {
    auto receiver = pipeline.jobs()->subscribe();
    auto request = jobs::testing::request_for(recording_id, transcription::ProviderId::local);
    request.options = options();
    auto job = pipeline.jobs()->submit(request);
    EXPECT_TRUE(job.has_value()) << job.error().message;
    if (!job) return {};
    pipeline.start_worker();
    auto deadline = std::chrono::steady_clock::now() + 60s;
    transcription::Job now = *job;
    while (std::chrono::steady_clock::now() < deadline) {
      now = *pipeline.jobs()->get(job->id);
      if (!std::holds_alternative<transcription::job_status::Queued>(now.status) &&
          !std::holds_alternative<transcription::job_status::Transcribing>(now.status))
        break;
      receiver.recv_until(*base::system_clock(), std::chrono::steady_clock::now() + 200ms, {});
    }
    return now;
  }

  base::testing::TempDir dir;
  SpeechRuntimeFolder folder{dir.path()};
  std::shared_ptr<ManagedRuntime> runtime;
  std::shared_ptr<latency::Tracker> tracker = std::make_shared<latency::Tracker>(base::system_clock());
  std::shared_ptr<local_stt::silence::Table> silence = std::make_shared<local_stt::silence::Table>();
  std::shared_ptr<LocalProvider> provider;
  std::string first, second, recording;
};

TEST_F(LocalRoad, PipelineJobOnSpokenAudioSucceedsWithItsPreparation) {
  auto pipe = pipeline();
  ASSERT_TRUE(pipe);
  std::filesystem::create_directories(dir / "scratch");
  const auto pcm = recording;
  std::ofstream(dir / "scratch/prepared.pcm", std::ios::binary) << pcm;
  std::ofstream(dir / "scratch/audio.wav", std::ios::binary) << pcm;
  auto m = metadata("audio/wav", pcm.size());
  ASSERT_TRUE(pipe->recordings()->import_native(m, dir / "scratch/audio.wav",
                                                std::pair{dir / "scratch/prepared.pcm", pcm.size()}));
  auto now = run_job(*pipe, m.id);
  const auto* done = std::get_if<transcription::job_status::Succeeded>(&now.status);
  ASSERT_NE(done, nullptr) << base::json::to_text(now);
  EXPECT_EQ(done->result.transcript.execution_location, transcription::ExecutionLocation::self_hosted_server);
  EXPECT_EQ(done->result.transcript.raw_text, "window 1 window 2");
  ASSERT_TRUE(now.audio_preparation.has_value());
  EXPECT_EQ(now.audio_preparation->input_bytes, pcm.size());
  EXPECT_EQ(inferences().size(), 2u);
}

// An upload in a compressed container has no prepared copy: the real converter, started through
// the worker host, decodes it; the long pause is trimmed; the rest goes to the worker in one request.
TEST_F(LocalRoad, PipelineJobOnACompressedUploadIsConvertedTrimmedAndSentWhole) {
  auto pipe = pipeline();
  ASSERT_TRUE(pipe);
  // The two phrases with seven seconds of silence between them, of which all but one go.
  std::string spoken = first + zeros(7'000) + second;
  std::ofstream(dir / "spoken.wav", std::ios::binary) << local_stt::mixed::wav(spoken);
  struct Case {
    const char* mime;
    const char* file;
    const char* codec;
  };
  std::size_t sent = 0;
  for (const auto& c : {Case{"audio/ogg; codecs=opus", "speech.ogg", "libopus"},
                        Case{"audio/mpeg", "speech.mp3", "libmp3lame"}}) {
    SCOPED_TRACE(c.mime);
    const auto encoded = dir / c.file;
    const std::string encode = std::string("ffmpeg -nostdin -v error -i '") + (dir / "spoken.wav").string() +
                               "' -c:a " + c.codec + " '" + encoded.string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    // What the converter makes of the file, decoded here by hand for comparison.
    const auto decoded = dir / (std::string(c.file) + ".pcm");
    const std::string decode = "ffmpeg -nostdin -v error -i '" + encoded.string() +
                               "' -ar 16000 -ac 1 -c:a pcm_s16le -f s16le '" + decoded.string() + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    const auto pcm_bytes = std::filesystem::file_size(decoded);
    auto bytes = base::fs::read_file(encoded);
    ASSERT_TRUE(bytes.has_value());

    auto m = metadata(c.mime, bytes->size());
    auto saved = pipe->recordings()->save(m, std::make_unique<recordings::AudioReaderFake>(*bytes, 65'536));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    auto now = run_job(*pipe, m.id);
    const auto* done = std::get_if<transcription::job_status::Succeeded>(&now.status);
    ASSERT_NE(done, nullptr) << base::json::to_text(now);
    EXPECT_EQ(done->result.transcript.execution_location, transcription::ExecutionLocation::self_hosted_server);
    EXPECT_EQ(done->result.transcript.raw_text, "window " + std::to_string(++sent));

    ASSERT_TRUE(now.audio_preparation.has_value());
    const auto& prep = *now.audio_preparation;
    EXPECT_EQ(prep.input_bytes, pcm_bytes);
    EXPECT_EQ(prep.input_ms, pcm_bytes / 32);
    // Most of the seven-second pause is gone (half a second stays on each side of it), and no speech.
    EXPECT_GE(prep.removed_ms, 5'500u);
    EXPECT_LE(prep.removed_ms, 7'000u);
    ASSERT_LT(prep.output_bytes, prep.input_bytes);
    EXPECT_EQ(prep.removed_ms, (prep.input_bytes - prep.output_bytes) / 32);
    EXPECT_EQ(prep.output_ms, prep.output_bytes / 32);

    const auto requests = inferences();
    ASSERT_EQ(requests.size(), sent);
    // The worker got the trimmed audio, whole, as one WAV.
    EXPECT_EQ(requests.back().audio_bytes, prep.output_bytes + 44);
  }
}

TEST_F(LocalRoad, AfterAPreviewOnlyTheTailWindowIsSent) {
  const auto id = base::Uuid::v4();
  // While the user still speaks: the first phrase, its pause and the start of the second.
  const auto growing = recording.substr(0, first.size() + 700 * 32 + second.size() / 4 * 2);
  auto preview = provider->preview(saved(growing, "take", id), options());
  ASSERT_TRUE(preview.has_value()) << preview.error().message;
  EXPECT_EQ(*preview, "window 1");
  ASSERT_EQ(inferences().size(), 1u);

  auto final_pass = provider->transcribe(saved(recording, "take", id), options());
  ASSERT_TRUE(final_pass.has_value()) << final_pass.error().message;
  EXPECT_EQ(final_pass->raw_text, "window 1 window 2");
  const auto sent = inferences();
  ASSERT_EQ(sent.size(), 2u);
  // The tail window alone: the second phrase and what follows the first window's cut.
  EXPECT_LT(sent[1].audio_bytes, recording.size() - first.size() + 44);
}

TEST_F(LocalRoad, ChangedPrefixBytesForceAFullPass) {
  const auto id = base::Uuid::v4();
  const auto growing = recording.substr(0, first.size() + 700 * 32 + second.size() / 4 * 2);
  ASSERT_TRUE(provider->preview(saved(growing, "take", id), options()).has_value());
  ASSERT_EQ(inferences().size(), 1u);
  const auto first_window = inferences()[0].audio_bytes;

  auto changed = recording;
  changed[1000] = static_cast<char>(changed[1000] ^ 0x10);
  auto final_pass = provider->transcribe(saved(changed, "take", id), options());
  ASSERT_TRUE(final_pass.has_value()) << final_pass.error().message;
  const auto sent = inferences();
  // The first window is sent again (its audio changed); the second, unchanged, comes from the
  // window cache.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1].audio_bytes, first_window);
  auto trace = latency::snapshot(tracker->traces, id);
  EXPECT_EQ(trace["details"]["committed_bytes_at_final"], 0) << trace.dump();
}

}  // namespace

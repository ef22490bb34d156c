// The local road end to end: spoken audio made by espeak-ng, a managed runtime running the stand-in
// speech worker under the real worker host, the local provider, and the pipeline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/api/jobs/runtime.h"
#include "apps/api/jobs/test_support.h"
#include "apps/api/latency/trace.h"
#include "apps/api/local_speech.h"
#include "apps/api/local_stt/managed.h"
#include "apps/api/local_stt/testing/speech_worker_fixture.h"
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
    ManagedRuntime::Options options;
    options.reconcile_loop = true;
    auto opened = ManagedRuntime::open_with_catalog(folder.layout(), folder.catalog(), options);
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

  base::testing::TempDir dir;
  SpeechRuntimeFolder folder{dir.path()};
  std::shared_ptr<ManagedRuntime> runtime;
  std::shared_ptr<latency::Tracker> tracker = std::make_shared<latency::Tracker>(base::system_clock());
  std::shared_ptr<local_stt::silence::Table> silence = std::make_shared<local_stt::silence::Table>();
  std::shared_ptr<LocalProvider> provider;
  std::string first, second, recording;
};

TEST_F(LocalRoad, PipelineJobOnSpokenAudioSucceedsWithItsPreparation) {
  limits::Limits limits;
  limits.work_timeout = 900s;
  jobs::runtime::Options options_;
  options_.clock = base::system_clock();
  options_.latency = tracker;
  options_.silence = silence;
  auto adapter = std::make_shared<api::LocalSpeech>(provider, false);
  auto pipeline = jobs::runtime::Pipeline::open_shared(dir / "data", {adapter}, dir / "modes", limits, 1 << 24, options_);
  ASSERT_TRUE(pipeline.has_value()) << pipeline.error().message;
  std::filesystem::create_directories(dir / "scratch");
  const auto pcm = recording;
  std::ofstream(dir / "scratch/prepared.pcm", std::ios::binary) << pcm;
  std::ofstream(dir / "scratch/audio.wav", std::ios::binary) << pcm;
  transcription::RecordingMetadata m;
  m.id = base::Uuid::v4();
  m.created_at_ms = 1'700'000'000'000;
  m.mime_type = "audio/wav";
  m.byte_length = pcm.size();
  m.duration_ms = pcm.size() / 32;
  ASSERT_TRUE((*pipeline)->recordings()->import_native(m, dir / "scratch/audio.wav",
                                                        std::pair{dir / "scratch/prepared.pcm", pcm.size()}));
  auto receiver = (*pipeline)->jobs()->subscribe();
  auto request = jobs::testing::request_for(m.id, transcription::ProviderId::local);
  request.options = options();
  auto job = (*pipeline)->jobs()->submit(request);
  ASSERT_TRUE(job.has_value()) << job.error().message;
  (*pipeline)->start_worker();
  auto deadline = std::chrono::steady_clock::now() + 60s;
  transcription::Job now = *job;
  while (std::chrono::steady_clock::now() < deadline) {
    now = *(*pipeline)->jobs()->get(job->id);
    if (!std::holds_alternative<transcription::job_status::Queued>(now.status) &&
        !std::holds_alternative<transcription::job_status::Transcribing>(now.status))
      break;
    receiver.recv_until(*base::system_clock(), std::chrono::steady_clock::now() + 200ms, {});
  }
  const auto* done = std::get_if<transcription::job_status::Succeeded>(&now.status);
  ASSERT_NE(done, nullptr) << base::json::to_text(now);
  EXPECT_EQ(done->result.transcript.execution_location, transcription::ExecutionLocation::self_hosted_server);
  EXPECT_EQ(done->result.transcript.raw_text, "window 1 window 2");
  ASSERT_TRUE(now.audio_preparation.has_value());
  EXPECT_EQ(now.audio_preparation->input_bytes, pcm.size());
  EXPECT_EQ(inferences().size(), 2u);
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

// End to end in one process: recordings uploaded through the routes, jobs for each cloud service
// transcribed by its loopback stand-in, and the retries the services' errors cause in the pipeline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/api/app.h"
#include "apps/api/http/answer.h"
#include "apps/api/http/testing/requests.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/providers/cloud/stand_ins.h"
#include "apps/api/recordings/test_support.h"
#include "apps/api/service.h"
#include "apps/api/transcription/envelope.h"
#include "apps/api/vocabulary/processing.h"
#include "base/clock_fake.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait.h"

namespace {

using providers::cloud::testing::StandIn;
using transcription::ProviderId;

using http::testing::data_of;
using http::testing::send;

class CloudRoad : public ::testing::Test {
 protected:
  CloudRoad() {
    service_ = api::with_cloud_providers(
        api::Config::from({{"QUILLO_DATA_DIR", (dir_ / "data").string()},
                           {"QUILLO_STATE_DIR", (dir_ / "state").string()},
                           {"OPENAI_API_KEY", "sk-open"},
                           {"GEMINI_API_KEY", "g-key\n"},
                           {"XAI_API_KEY", "xai-key"},
                           {"QUILLO_OPENAI_BASE_URL", openai_.base_url()},
                           {"QUILLO_GEMINI_BASE_URL", gemini_.base_url()},
                           {"QUILLO_XAI_BASE_URL", xai_.base_url()}}),
        clock_, base::system_clock());
    router_ = app(service_, "unused-desktop-web-root");
    auto pipeline = service_->pipeline();
    // A constructor cannot use the fatal gtest assertions, which return from the function;
    // throwing stops the test instead.
    if (!pipeline) throw std::runtime_error(pipeline.error().message);
    pipeline_ = *pipeline;
    // Subscribed before a test can submit anything, so no job change goes by before `wait`
    // listens.
    receiver_.emplace(pipeline_->jobs()->subscribe());
  }

  // An MP3-looking recording of `bytes` bytes, uploaded through POST /api/v1/recordings.
  base::Uuid upload(std::size_t bytes) {
    // `bytes` must be at least 3: the "ID3" marker takes three of them and the pattern the rest,
    // so that the audio has exactly the length the metadata declares. Below 3 the unsigned
    // subtraction would wrap.
    auto m = recordings::testing::metadata(bytes);
    m.mime_type = "audio/mpeg";
    auto audio = "ID3" + recordings::testing::pattern(bytes - 3);
    auto body = "--b0\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + transcription::envelope_text(m) +
                "\r\n--b0\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\n" + audio + "\r\n--b0--\r\n";
    // The boundary named here has to match the `--b0` lines of the body.
    auto created = send(*router_, "POST", "/api/v1/recordings", std::move(body), "multipart/form-data; boundary=b0");
    EXPECT_EQ(created.status, 201) << created.body;
    // The recording is known by the id in its own metadata, so the answer need not be parsed.
    return m.id;
  }

  // Replaces the model and vocabulary of the fixture's standard request, queues the job and gives
  // back its id.
  std::string submit(const base::Uuid& recording, ProviderId provider, std::string model,
                     transcription::Vocabulary vocabulary = {}) {
    auto request = jobs::testing::request_for(recording, provider);
    request.options.selection.model = std::move(model);
    request.options.vocabulary = std::move(vocabulary);
    auto created = send(*router_, "POST", "/api/v1/transcriptions", transcription::envelope_text(request));
    EXPECT_EQ(created.status, 202) << created.body;
    return data_of(created)["id"].get<std::string>();
  }

  base::json::Value job(const std::string& id) { return data_of(send(*router_, "GET", "/api/v1/jobs/" + id)); }

  // Reads the job after every change until `done` holds for it.
  base::json::Value wait(const std::string& id, const std::function<bool(const base::json::Value&)>& done) {
    // Reads first and waits second, so a job already in the wanted state returns at once. A change
    // to any job wakes the loop, and so may the end of `kWait`; either way the job is read again.
    // 200 rounds bound the loop.
    for (int i = 0; i < 200; ++i) {
      auto j = job(id);
      if (done(j)) return j;
      receiver_->recv_until(*base::system_clock(), std::chrono::steady_clock::now() + base::testing::kWait, {});
    }
    ADD_FAILURE() << "job " << id << " never reached the state looked for";
    return {};
  }
  // A job waiting for an automatic retry is "queued", so this waits through the retry to the final
  // state.
  base::json::Value finished(const std::string& id) {
    return wait(id, [](const base::json::Value& j) {
      auto state = j["status"]["state"];
      return state == "succeeded" || state == "failed";
    });
  }

  // "absent" when the list has no such provider, which then shows up in the failed comparison.
  std::string status_of(ProviderId id) {
    auto list = base::json::Value::parse(send(*router_, "GET", "/api/v1/providers").body)["providers"];
    for (const auto& p : list)
      if (p["id"] == base::json::enum_text(id)) return p["status"].get<std::string>();
    return "absent";
  }

  base::testing::TempDir dir_;
  // Jobs run on this clock, which moves only when a test advances it. `wait` measures its patience
  // in real time, or it would never run out.
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  StandIn openai_{StandIn::Service::openai, "sk-open", "OpenAI heard this."};
  StandIn gemini_{StandIn::Service::gemini, "g-key", "Gemini heard this."};
  StandIn xai_{StandIn::Service::xai, "xai-key", "xAI heard this."};
  std::shared_ptr<api::Service> service_;
  std::shared_ptr<const http::Router> router_;
  std::shared_ptr<jobs::runtime::Pipeline> pipeline_;
  std::optional<base::sync::Broadcast<transcription::Job>::Receiver> receiver_;
};

TEST_F(CloudRoad, EachServiceTranscribesAnUploadedRecording) {
  // No job has used the key yet; the loop below expects "available" after each success.
  EXPECT_EQ(status_of(ProviderId::openai), "unverified");
  const auto small = upload(40'000);
  // The inline Gemini body of 17,000,000 bytes of audio passes 20,000,000 bytes: the file upload.
  const auto large = upload(17'000'000);
  struct Case {
    base::Uuid recording;
    ProviderId provider;
    const char* model;
    const char* text;
  };
  const Case cases[] = {
      {small, ProviderId::openai, "gpt-4o-transcribe", "OpenAI heard this."},
      {small, ProviderId::gemini, "gemini-3.8-flash", "Gemini heard this."},
      {large, ProviderId::gemini, "gemini-3.8-flash", "Gemini heard this."},
      {small, ProviderId::grok, "grok-voice-transcribe-2.0", "xAI heard this."},
  };
  // The job keeps the provider's words; the dictionary it was sent with applies where the text is read.
  transcription::Vocabulary vocabulary;
  vocabulary.corrections = {{"heard", "wrote down"}};
  for (const auto& c : cases) {
    auto j = finished(submit(c.recording, c.provider, c.model, vocabulary));
    EXPECT_EQ(j["status"]["state"], "succeeded") << j.dump();
    // `raw_text` holds "heard" although the job was sent with a correction for that word.
    EXPECT_EQ(j["status"]["result"]["transcript"]["raw_text"], c.text);
    auto processed = vocabulary::processing::process(c.text, vocabulary);
    ASSERT_TRUE(processed.has_value());
    std::string expected = c.text;
    // "OpenAI heard this." is expected to read "OpenAI wrote down this."
    expected.replace(expected.find("heard"), 5, "wrote down");
    EXPECT_EQ(processed->text(), expected);
    EXPECT_EQ(j["status"]["result"]["transcript"]["execution_location"], "cloud");
    EXPECT_EQ(status_of(c.provider), "available");
  }
  EXPECT_EQ(gemini_.count("start"), 1) << "only the large recording went through the file store";
  EXPECT_EQ(gemini_.count("finalize"), 1);
  // `front()` is reached only when the list is not empty, as gtest evaluates the streamed message
  // on failure alone.
  for (auto* s : {&openai_, &gemini_, &xai_}) EXPECT_TRUE(s->problems().empty()) << s->problems().front();
}

TEST_F(CloudRoad, EachServiceAcceptsItsKeyInTheSetupKeyTest) {
  for (const char* provider : {"openai", "gemini", "grok"}) {
    auto tested = send(*router_, "POST", std::string("/api/v1/setup/cloud/") + provider + "/test");
    ASSERT_EQ(tested.status, 200) << tested.body;
    // Stays "none" when the provider has no entry or its entry has no check, so either case fails
    // the comparison below.
    std::string outcome = "none";
    const auto view = data_of(tested);
    for (const auto& entry : view["cloud"])
      if (entry["provider"] == provider && entry["check"].is_object()) outcome = entry["check"]["outcome"];
    EXPECT_EQ(outcome, "accepted") << provider << " " << view["cloud"].dump();
  }
  for (auto* s : {&openai_, &gemini_, &xai_}) EXPECT_TRUE(s->problems().empty()) << s->problems().front();
}

TEST_F(CloudRoad, ServiceErrorsAndTheRetriesTheyCause) {
  const auto recording = upload(4'000);
  // Takes the reply by value, so each case gets its own copy with the header added.
  auto with_header = [](base::testing::Reply r, std::string name, std::string value) {
    r.headers.emplace_back(std::move(name), std::move(value));
    return r;
  };
  base::testing::Reply oversize;
  // One byte more than 4,000,000; the case expects the answer to be refused as invalid, without a
  // second attempt.
  oversize.generated_size = 4'000'001;
  // What one bad reply leads to. `state` is the job's final state, after a retry if there is one;
  // an empty `retry_after_ms` means the failure must not carry that field at all.
  struct Case {
    const char* name;
    base::testing::Reply reply;
    const char* state;
    const char* code;  // of the last failure
    std::uint64_t attempts;
    std::optional<std::uint64_t> retry_after_ms;
  };
  // The same status can end differently: a 429 with a 3-second header is retried after 3,000 ms,
  // while one that reports a spent quota fails at the first attempt.
  const std::vector<Case> cases = {
      {"401", StandIn::json(401, "{}"), "failed", "authentication_failed", 1, std::nullopt},
      {"403", StandIn::json(403, "{}"), "failed", "authentication_failed", 1, std::nullopt},
      {"429", with_header(StandIn::json(429, "{}"), "Retry-After", "3"), "succeeded", "rate_limited", 2, 3'000},
      {"429 quota", StandIn::json(429, R"({"error":{"code":"insufficient_quota"}})"), "failed", "rate_limited", 1,
       std::nullopt},
      // Past the pipeline's cap on automatic delay: failed now, retryable by hand later.
      {"429 an hour", with_header(StandIn::json(429, "{}"), "Retry-After", "3600"), "failed", "rate_limited", 1,
       3'600'000},
      {"503", StandIn::json(503, "{}"), "succeeded", "provider_failed", 2, std::nullopt},
      {"504 time-out", StandIn::json(504, "{}"), "succeeded", "provider_timeout", 2, std::nullopt},
      {"4,000,001-byte answer", oversize, "failed", "invalid_provider_response", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    openai_.queue(c.reply);
    const auto id = submit(recording, ProviderId::openai, "whisper-1");
    // A job just submitted is "queued" as well, so that state counts only once a retry time is
    // set. Without this stop the wait would hang on a retry that the fake clock never reaches.
    auto j = wait(id, [](const base::json::Value& v) {
      const auto state = v["status"]["state"];
      return state == "succeeded" || state == "failed" ||
             (state == "queued" && v.contains("recovery") && !v["recovery"]["next_retry_at_ms"].is_null());
    });
    if (j["status"]["state"] == "queued") {
      // An automatic retry is scheduled: once the worker sleeps until its next pass, let the time
      // come.
      ASSERT_TRUE(clock_->wait_for_waiters(1));
      const auto at = j["recovery"]["next_retry_at_ms"].get<std::uint64_t>();
      // Advances by exactly what is left until the retry: if it is due at 10,000 and the clock
      // stands at 7,000, by 3,000 ms.
      clock_->advance(std::chrono::milliseconds(at - clock_->unix_ms()));
      j = finished(id);
    }
    EXPECT_EQ(j["status"]["state"], c.state) << c.name << ": " << j.dump();
    // Each case fails exactly once, so the first entry is also the last, even for jobs that
    // succeeded afterwards.
    const auto& failure = j["recovery"]["failures"][0]["error"];
    EXPECT_EQ(failure["code"], c.code) << c.name;
    EXPECT_EQ(j["recovery"]["attempts_started"], c.attempts) << c.name;
    if (c.retry_after_ms) {
      EXPECT_EQ(failure["retry_after_ms"], *c.retry_after_ms) << c.name;
    } else {
      EXPECT_FALSE(failure.contains("retry_after_ms")) << c.name;
    }
    // A job that gives up reports the recorded failure itself as its error; one that recovered has
    // no final error to compare.
    if (std::string_view(c.state) == "failed") {
      EXPECT_EQ(j["status"]["error"], failure) << c.name;
    }
  }
}

// A native recording with digital silence before and after the speech: the upload carries the
// prepared copy behind a WAV header, with every quiet run of 5 s or more cut down to half a second
// at each edge, and the job's audio preparation says how much went. Shorter silences stay whole.
TEST_F(CloudRoad, UploadsSendTheSilenceTrimmedCopy) {
  const auto spoken = dir_ / "spoken.pcm";
  // Needs espeak-ng and sox on the machine. The raw output is 16,000 samples a second of 2 bytes
  // each, or 32 bytes per millisecond, the factor used throughout this test.
  const std::string command = "espeak-ng -s 150 --stdout 'send the report by friday' | sox -q -t wav - -r 16000 -c 1 "
                              "-b 16 -e signed -t raw '" + spoken.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto speech = base::fs::read_file(spoken);
  ASSERT_TRUE(speech.has_value());
  // More than one second of speech. The shell reports the exit status of sox alone, so this also
  // catches a synthesis that gave little or nothing.
  ASSERT_GT(speech->size(), 32'000u);

  struct Case {
    std::uint64_t silence_ms;  // before and after the speech
    bool trimmed;
  };
  // One silence on each side of the 5-second threshold.
  const Case cases[] = {{2'000, false}, {6'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silence_ms);
    // 6,000 ms give 192,000 zero bytes, and 2,000 ms give 64,000.
    const std::string silence(c.silence_ms * 32, '\0');
    const std::string pcm = silence + *speech + silence;
    const auto folder = dir_ / std::to_string(c.silence_ms);
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before the import reads them.
    std::ofstream(folder / "prepared.pcm", std::ios::binary) << pcm;
    std::ofstream(folder / "audio.wav", std::ios::binary) << pcm;
    auto m = recordings::testing::metadata(pcm.size());
    m.mime_type = "audio/wav";
    ASSERT_TRUE(
        pipeline_->recordings()->import_native(m, folder / "audio.wav", std::pair{folder / "prepared.pcm", pcm.size()}));

    auto j = finished(submit(m.id, ProviderId::openai, "gpt-4o-transcribe"));
    ASSERT_EQ(j["status"]["state"], "succeeded") << j.dump();
    const auto& prep = j["audio_preparation"];
    ASSERT_TRUE(prep.is_object()) << j.dump();
    EXPECT_EQ(prep["input_bytes"], pcm.size());
    const auto output = prep["output_bytes"].get<std::uint64_t>();
    if (c.trimmed) {
      // Each run loses all but 0.5 s at either end; whole frames of 512 bytes are counted.
      const std::uint64_t cut_each = c.silence_ms * 32 - 2 * 16'000 - 512;
      // For 6,000 ms, `cut_each` is 192,000 - 32,000 - 512 = 159,488 bytes, so the two runs
      // together must shrink the copy by at least 318,976.
      EXPECT_LE(output, pcm.size() - 2 * cut_each);
      // The lower bound catches trimming that eats into the words, which the upper bound alone
      // would let through.
      EXPECT_GE(output, speech->size() / 2) << "the speech stays";
      EXPECT_EQ(prep["removed_ms"], (pcm.size() - output) / 32);
    } else {
      // A recording with nothing to cut still gets a preparation record, with equal sizes and no
      // time removed.
      EXPECT_EQ(output, pcm.size());
      EXPECT_EQ(prep["removed_ms"], 0);
    }
    // Stays 0 if the upload had no part named "file", and the size check below then fails.
    std::uint64_t sent = 0;
    std::string type;
    for (const auto& part : openai_.last_parts())
      if (part.name == "file") {
        sent = part.size;
        type = part.content_type;
      }
    // 44 bytes is the length of a plain PCM WAV header.
    EXPECT_EQ(sent, 44 + output) << "the stand-in got the copy behind a WAV header";
    EXPECT_EQ(type, "audio/wav");
    EXPECT_TRUE(openai_.problems().empty());
  }
  // The trimmed temporary copies go with their uploads.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".inference-")) << entry.path();
}

}  // namespace

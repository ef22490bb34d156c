/*
 * Exercises the request, inference, speech check and finalize functions against an in-process HTTP
 * server, so that the bytes sent and the answers read are both real. The table tests at namespace
 * level need no server. The others use a fixture in which script() lays out the replies, then
 * send() makes one bare request or infer() runs the whole flow with its silence check and loop
 * handling. What went out is read back from the server's recorded requests through parts() and
 * field(), and the marks, counts and details from a recorder hooked into the inference.
 */
#include "apps/api/local_stt/inference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "apps/api/local_stt/mixed.h"
#include "apps/api/local_stt/speech/detector_fake.h"
#include "apps/api/local_stt/testing/latency_recorder.h"
#include "apps/api/local_stt/testing/pcm_synth.h"
#include "base/testing/http_server.h"

namespace {

namespace inference = local_stt::inference;
using base::testing::HttpServer;
using base::testing::Reply;
using base::testing::make_reply;
using local_stt::speech::constant_detectors;
using namespace local_stt::testing;
using transcription::ErrorCode;

// Shared by answer() and the fixture's worker: an answer passes the identity check only because
// both hold this same value.
const std::string kInstance(64, 'b');

// Builds a JSON reply that echoes the expected instance id. Passing false leaves the header out
// altogether, which lets a test add a different id without sending the header twice.
Reply answer(std::string body, bool with_instance = true, int status = 200) {
  auto r = make_reply(status, std::move(body));
  r.content_type = "application/json";
  if (with_instance) r.headers.emplace_back("x-quillo-instance", kInstance);
  return r;
}

// The text goes in unescaped, so the caller writes JSON escapes itself: "\\n" in a test reaches
// the client as the JSON escape for a newline. With empty text the frame is 11 bytes.
std::string text_body(std::string_view text) { return R"({"text":")" + std::string(text) + R"("})"; }

// The parts of a multipart body as (name, content), in order.
std::vector<std::pair<std::string, std::string>> parts(const base::testing::ReceivedRequest& r) {
  // Takes everything after "boundary=" (9 characters) as the boundary, so it must be the last
  // parameter and unquoted.
  const auto type = r.header("Content-Type").value_or("");
  const std::string delimiter = "--" + type.substr(type.find("boundary=") + 9);
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = r.body.find(delimiter);
  while (at != std::string::npos) {
    // The line break before a delimiter belongs to the delimiter, not to the content. Searching
    // for both together keeps a part's value free of a trailing CRLF.
    const auto next = r.body.find("\r\n" + delimiter, at + delimiter.size());
    // The closing delimiter has no successor, so the search fails there and the loop ends without
    // adding a part for it.
    if (next == std::string::npos) break;
    // Skips the delimiter and the CRLF behind it. With "--B" at 0 the part starts at 5, and the
    // length is reduced by the same 5 characters.
    const auto part = r.body.substr(at + delimiter.size() + 2, next - at - delimiter.size() - 2);
    // The first match must be the part's own name: "filename=" contains the same characters, so
    // this relies on name being written before filename.
    const auto name_at = part.find("name=\"") + 6;
    const auto head_end = part.find("\r\n\r\n");
    out.emplace_back(part.substr(name_at, part.find('"', name_at) - name_at), part.substr(head_end + 4));
    // Steps over the CRLF only, leaving `at` on the next delimiter, as the top of the loop
    // expects.
    at = next + 2;
  }
  return out;
}

// Gives the first part of that name. The marker "<absent>" tells a field that was never sent from
// one sent empty.
std::string field(const base::testing::ReceivedRequest& r, std::string_view name) {
  for (const auto& [n, v] : parts(r))
    if (n == name) return v;
  return "<absent>";
}

// The server is declared before the client, so it is destroyed after it and is still there while
// the client shuts down.
class InferenceTest : public ::testing::Test {
 protected:
  InferenceTest() {
    base::http::ClientOptions o;
    o.connect_timeout = std::chrono::seconds(5);
    o.no_proxy = true;
    client_ = base::http::Client::create(o).value();
    worker_.url = server_.base_url() + "/inference";
    worker_.model = "large-v3-turbo";
    // The token comes first and the instance id second; different letters make a mix-up of the two
    // show in the Authorization checks.
    worker_.auth = local_stt::managed::auth::WorkerAuth{std::string(64, 'a'), kInstance};
    options_.input_language = transcription::InputLanguage::en;
    hooks_.latency = recorder_.hooks();
    // A speech probability of 0 leaves the level as the only thing that can make audio count as
    // speech, so loud() samples are sent and zeros() are not.
    hooks_.detectors = constant_detectors(0.0f);
  }
  // Answers the scripted replies in turn, the last one again once they run out.
  void script(std::vector<Reply> replies) {
    // The handler runs after script() has returned, so the counter lives on the heap, shared by
    // all copies of the handler; it is atomic because requests are served outside the test's own
    // thread.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    server_.on("POST", "/inference", [replies = std::move(replies), next](const auto&) {
      // With two replies, calls 0, 1 and 2 pick replies 0, 1 and 1. The list must not be empty,
      // since size() - 1 would wrap round.
      return replies[std::min(next->fetch_add(1), replies.size() - 1)];
    });
  }
  // Goes straight to request(), so neither the silence check nor the loop retry applies and the
  // decoding is exactly the one passed.
  transcription::Result<std::string> send(std::string_view wav, inference::Decoding d = {768, true}) {
    return inference::request(*client_, worker_, options_, {wav, d, false, false});
  }
  // Gives no window, so the speech check runs, and leaves the decoding to be worked out from the
  // WAV's size.
  transcription::Result<std::string> infer(std::string wav, bool preview = false) {
    return inference::infer(*client_, worker_, options_, {std::nullopt, std::move(wav), id_, preview, false}, hooks_);
  }
  HttpServer server_;
  std::shared_ptr<base::http::Client> client_;
  inference::Worker worker_;
  transcription::TranscriptionOptions options_;
  LatencyRecorder recorder_;
  inference::InferHooks hooks_;
  base::Uuid id_ = base::Uuid::v4();
};

TEST(InferenceDecoding, AudioContextByLength) {
  struct Case {
    const char* model;
    std::uint64_t n;
    inference::Decoding decoding;
  };
  // Pairs on both sides of each limit. At 32 bytes a millisecond, 48,000 bytes are 1.5 s and
  // 480,000 are 15 s. The context is not monotonic: very short audio gets 768, the middle range
  // 512, then 768 again, and past the last limit 0 with timestamps on. The ivrit-turbo rows stay
  // at 768 where the other model drops to 512, and keep timestamps off even at full context.
  const Case cases[] = {
      {"large-v3-turbo", 47'999, {768, true}},  {"large-v3-turbo", 48'000, {512, true}},
      {"large-v3-turbo", 304'080, {512, true}}, {"large-v3-turbo", 304'081, {768, true}},
      {"large-v3-turbo", 480'080, {768, true}}, {"large-v3-turbo", 480'081, {0, false}},
      {"ivrit-turbo", 100'000, {768, true}},    {"ivrit-turbo", 480'081, {0, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(inference::decoding_for(c.model, c.n), c.decoding) << c.model << " " << c.n;
}

TEST(InferenceForm, WhisperAndParakeetFields) {
  transcription::TranscriptionOptions options;
  options.input_language = transcription::InputLanguage::mixed;
  options.vocabulary.hints = {"Ziduvid", "say \"hi\""};
  inference::Worker whisper{"http://127.0.0.1:1/inference", "large-v3-turbo", std::nullopt};
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Comparing whole vectors pins the order and rules out extra fields. The quotes in the second
  // hint pass through the prompt unescaped, as it is plain text.
  EXPECT_EQ(inference::form_fields(whisper, options, {"", {0, false}, true, true}),
            (Fields{{"language", "auto"}, {"response_format", "json"}, {"translate", "false"},
                    {"temperature", "0.0"}, {"best_of", "2"}, {"beam_size", "-1"}, {"temperature_inc", "0.5"},
                    {"prompt", "Ziduvid, say \"hi\""}, {"audio_ctx", "0"}, {"no_timestamps", "false"},
                    {"quillo_preview", "true"}}));
  // A server that does not speak the extended protocol never hears of previews.
  EXPECT_EQ(inference::form_fields(whisper, options, {"", {768, true}, true, false}).back(),
            (std::pair<std::string, std::string>{"no_timestamps", "true"}));

  inference::Worker parakeet{"http://127.0.0.1:1/v1/audio/transcriptions", "parakeet-tdt-0-6b-v3", std::nullopt};
  // The whisper decoding passed here leaves no trace in the Parakeet form. The hints travel inside
  // a JSON value, so here their quotes must be escaped.
  EXPECT_EQ(inference::form_fields(parakeet, options, {"", {768, true}, false, true}),
            (Fields{{"language", "auto"}, {"response_format", "json"}, {"verbatim", "true"},
                    {"speech_contexts", R"([{"boost":3,"phrases":["Ziduvid","say \"hi\""]}])"}}));
  options.vocabulary.hints.clear();
  // Without hints speech_contexts is left out rather than sent with an empty list, which leaves
  // three fields.
  EXPECT_EQ(inference::form_fields(parakeet, options, {"", {768, true}, false, true}).size(), 3u);
}

TEST_F(InferenceTest, SendsTheWavWithTheTokenAndJoinsLines) {
  // Decodes to the lines "Hello", "world ", "  " and an empty one. Trailing blanks are trimmed and
  // blank lines add nothing, hence "Hello world" with no space at the end.
  script({answer(text_body("Hello\\nworld \\n  \\n"))});
  const auto wav = local_stt::mixed::wav(loud(1000));
  auto text = send(wav);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, "Hello world");
  const auto got = server_.requests().at(0);
  EXPECT_EQ(got.path, "/inference");
  EXPECT_EQ(got.header("Authorization"), "Bearer " + std::string(64, 'a'));
  const auto p = parts(got);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], (std::pair<std::string, std::string>{"file", wav}));
  // Looked up in the raw body because parts() drops each part's headers.
  EXPECT_NE(got.body.find("filename=\"recording.wav\"\r\nContent-Type: audio/wav"), std::string::npos);
  EXPECT_EQ(p[1].first, "language");
  EXPECT_EQ(field(got, "audio_ctx"), "768");
}

TEST_F(InferenceTest, AnswersThatFail) {
  const std::string sure = "The local speech worker's identity could not be verified. Restart or update Pellwick "
                           "Ziduvid, then retry the saved audio.";
  const std::string failed = "Local inference failed; saved audio is retained for retry.";
  const std::string bad = "Local runtime returned malformed or oversized output; saved audio is retained.";
  struct Case {
    const char* what;
    Reply reply;
    ErrorCode code;
    bool retryable;
    std::string message;
  };
  // Starts without the right id so that the wrong one is the only instance header in the reply.
  auto wrong_instance = answer(text_body("x"), false);
  wrong_instance.headers.emplace_back("x-quillo-instance", std::string(64, 'c'));
  // The 500 without a header yields the identity message, not the failure one: the instance is
  // checked before the status. Among verified answers, 503 means unavailable, 502 failed but
  // retryable, and 404 failed for good. The JSON cases show that a single string under "text" is
  // accepted and nothing more, not even the same key twice.
  const Case cases[] = {
      {"no instance header", answer(text_body("x"), false), ErrorCode::provider_unavailable, true, sure},
      {"other instance", wrong_instance, ErrorCode::provider_unavailable, true, sure},
      {"500 without instance header", answer("", false, 500), ErrorCode::provider_unavailable, true, sure},
      {"503", answer("", true, 503), ErrorCode::provider_unavailable, true, failed},
      {"502", answer("", true, 502), ErrorCode::provider_failed, true, failed},
      {"404", answer("", true, 404), ErrorCode::provider_failed, false, failed},
      {"further key", answer(R"({"text":"x","lang":"en"})"), ErrorCode::invalid_provider_response, true, bad},
      {"empty object", answer("{}"), ErrorCode::invalid_provider_response, true, bad},
      {"repeated text", answer(R"({"text":"x","text":"y"})"), ErrorCode::invalid_provider_response, true, bad},
      {"number", answer(R"({"text":1})"), ErrorCode::invalid_provider_response, true, bad},
      {"trailing bytes", answer(R"({"text":"x"} x)"), ErrorCode::invalid_provider_response, true, bad},
  };
  for (const auto& c : cases) {
    script({c.reply});
    auto text = send(local_stt::mixed::wav(loud(100)));
    ASSERT_FALSE(text.has_value()) << c.what;
    // Compares the whole error, so a change to the code, the message or the retry flag alone fails
    // the case.
    EXPECT_EQ(text.error(), transcription::failure(c.code, c.message, transcription::Retry{c.retryable})) << c.what;
  }
}

TEST_F(InferenceTest, SelfHostedServerNeedsNoInstanceHeader) {
  // Without auth both halves go: no bearer token is sent and no instance id is demanded.
  worker_.auth.reset();
  script({answer(text_body("fine"), false)});
  EXPECT_EQ(send(local_stt::mixed::wav(loud(100))).value(), "fine");
  EXPECT_FALSE(server_.requests().at(0).header("Authorization").has_value());
}

TEST_F(InferenceTest, AnswerOfOneMebibyteIsReadAndOneByteMoreIsRefused) {
  // The limit covers the whole body, not the text. The frame takes 11 bytes, so 1,048,565 letters
  // make a body of exactly 1,048,576 and one more letter exceeds it.
  const std::size_t frame = text_body("").size();
  script({answer(text_body(std::string(inference::kMaxAnswerBytes - frame, 'a')))});
  auto text = send(local_stt::mixed::wav(loud(100)));
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(text->size(), inference::kMaxAnswerBytes - frame);

  script({answer(text_body(std::string(inference::kMaxAnswerBytes + 1 - frame, 'a')))});
  text = send(local_stt::mixed::wav(loud(100)));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().code, ErrorCode::invalid_provider_response);
}

TEST_F(InferenceTest, UnreachableWorker) {
  std::string url;
  {
    // Lives just long enough to be given a port. Once the scope closes nothing listens there, so
    // the connection fails.
    HttpServer gone;
    url = gone.base_url() + "/inference";
  }
  worker_.url = url;
  auto text = send(local_stt::mixed::wav(loud(100)));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().code, ErrorCode::provider_unavailable);
  EXPECT_EQ(text.error().message,
            "The local speech worker could not be reached. Restart the local model in Settings → Transcription, then "
            "retry the saved audio.");
}

TEST(InferenceSpeechCheck, LevelAndVoiceActivity) {
  struct Case {
    const char* what;
    std::string wav;
    float p;
    bool speech;
  };
  // Samples alternate between plus and minus the same value, so peak and root mean square are
  // equal and the 511/512 limit holds whichever of them is measured.
  auto steady = [](int magnitude) {
    std::string pcm;
    for (int i = 0; i < 1000; ++i) put_sample(pcm, i % 2 ? magnitude : -magnitude);
    return pcm;
  };
  // All samples stay zero and only the header is altered, so a result of true can come from the
  // format alone: audio that is not 16 kHz mono is left for the worker to judge.
  auto stereo_silence = std::string(local_stt::mixed::wav(zeros(2000)));
  stereo_silence[22] = 2;  // channels
  stereo_silence[32] = 4;  // block alignment
  auto other_rate = local_stt::mixed::wav(zeros(2000));
  // The rate is stored low byte first: 0x44 then 0xAC is 0xAC44, or 44,100.
  other_rate[24] = '\x44';  // 44,100 Hz
  other_rate[25] = '\xac';
  // Digital silence is refused even with a detector that is certain of speech, so zeros outrank
  // it. A NaN from the detector counts as speech: when in doubt the audio is sent rather than
  // lost.
  const Case cases[] = {
      {"digital silence", local_stt::mixed::wav(zeros(2000)), 1.0f, false},
      {"magnitude 511", local_stt::mixed::wav(steady(511)), 0.0f, false},
      {"magnitude 512", local_stt::mixed::wav(steady(512)), 0.0f, true},
      {"quiet but likely speech", local_stt::mixed::wav(hush(2000)), 0.5f, true},
      {"quiet, detector gives NaN", local_stt::mixed::wav(hush(2000)), std::nanf(""), true},
      {"silence in stereo", stereo_silence, 0.0f, true},
      {"silence at 44.1 kHz", other_rate, 0.0f, true},
      {"not a WAV", "garbage", 0.0f, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inference::has_speech(c.wav, constant_detectors(c.p)), c.speech) << c.what;
}

TEST_F(InferenceTest, SilentAudioIsNeverSent) {
  // A reply is ready although none should be fetched: a request made by mistake would show up as
  // "ghost" in the text.
  script({answer(text_body("ghost"))});
  EXPECT_EQ(infer(local_stt::mixed::wav(zeros(32'000))).value(), "");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(recorder_.marks(), std::vector<std::string>{"no_speech_skipped"});
  EXPECT_EQ(recorder_.count("final_inference_calls"), 0);
}

TEST_F(InferenceTest, LaterWindowsOfThePreparedFlowSkipTheCheck) {
  script({answer(text_body("heard"))});
  // The audio is pure silence and would be skipped as a first window. Starting at 64,000 rather
  // than 0 is what gets it sent.
  auto text = inference::infer(*client_, worker_, options_,
                               {local_stt::Range{64'000, 96'000}, local_stt::mixed::wav(zeros(16'000)), id_, false, false},
                               hooks_);
  EXPECT_EQ(text.value(), "heard");
}

TEST_F(InferenceTest, LoopIsRetriedAtFullContext) {
  // One second of audio is about 32,000 bytes, below the 48,000 limit, so the first request uses
  // context 768 and the retry has a larger one to move to.
  script({answer(text_body("no no no no no")), answer(text_body("no, said once"))});
  EXPECT_EQ(infer(local_stt::mixed::wav(loud(16'000))).value(), "no, said once");
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(field(got[0], "audio_ctx"), "768");
  EXPECT_EQ(field(got[1], "audio_ctx"), "0");
  // The two requests count as one inference, and the start and done marks below likewise appear
  // once around both.
  for (const char* counter : {"recognition_loop_detected", "recognition_loop_retried", "final_inference_calls"})
    EXPECT_EQ(recorder_.count(counter), 1) << counter;
  EXPECT_EQ(recorder_.count("recognition_loop_collapsed"), 0);
  EXPECT_EQ(recorder_.detail("audio_ctx"), "768");
  // 1001 and not 1000 because the WAV header is counted as audio: 32,044 bytes at 32 a
  // millisecond, rounded down.
  EXPECT_EQ(recorder_.detail("final_window_ms"), "1001");
  EXPECT_EQ(recorder_.marks(), (std::vector<std::string>{"final_inference_start", "final_inference_done"}));
}

TEST_F(InferenceTest, LoopThatSurvivesFastIsCollapsedSlowIsKept) {
  // Both answers loop as much: the first stays, and at six words in one second it is collapsed.
  script({answer(text_body("I said yes yes yes yes.")), answer(text_body("yes yes yes yes"))});
  EXPECT_EQ(infer(local_stt::mixed::wav(loud(16'000))).value(), "I said yes.");
  EXPECT_EQ(recorder_.count("recognition_loop_collapsed"), 1);
}

TEST_F(InferenceTest, LongAudioIsNotRetriedAndSlowLoopsStay) {
  script({answer(text_body("I said yes yes yes yes."))});
  // Sixteen seconds make over 512,000 bytes, past the last limit, so the first request already has
  // full context and a retry would change nothing. Six words in 16 s are about 0.4 a second, far
  // below 5, so the repetition is taken as real speech.
  EXPECT_EQ(infer(local_stt::mixed::wav(loud(16 * 16'000))).value(), "I said yes yes yes yes.");
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(field(server_.requests()[0], "no_timestamps"), "false");
}

TEST_F(InferenceTest, FailedRetryFailsTheInference) {
  // The loop here is a phrase of two words. When the retry fails its error is returned; the
  // looping first answer is not used as a fallback.
  script({answer(text_body("a b a b a b")), answer("", true, 502)});
  auto text = infer(local_stt::mixed::wav(loud(16'000)));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().code, ErrorCode::provider_failed);
}

TEST_F(InferenceTest, ParakeetGetsOneRequestWithoutLoopHandling) {
  worker_.model = "parakeet-tdt-0-6b-v3";
  // The same answer that causes a retry with the whisper model comes back untouched here.
  script({answer(text_body("no no no no no"))});
  EXPECT_EQ(infer(local_stt::mixed::wav(loud(16'000))).value(), "no no no no no");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(field(server_.requests()[0], "verbatim"), "true");
  EXPECT_EQ(field(server_.requests()[0], "audio_ctx"), "<absent>");
}

TEST_F(InferenceTest, PreviewHoldsTheActiveGuardForTheRequestOnly) {
  auto released = std::make_shared<bool>(false);
  std::weak_ptr<void> guard;
  hooks_.begin_preview = [&] {
    // A shared_ptr made with a deleter runs it even for a null pointer, once the last owner lets
    // go. That makes the flag show exactly when infer drops the guard.
    auto g = std::shared_ptr<void>(nullptr, [released](void*) { *released = true; });
    guard = g;
    return g;
  };
  server_.on("POST", "/inference", [&](const auto&) {
    // Runs while the request is in flight, which is when the guard must still be held.
    EXPECT_FALSE(*released);
    return answer(text_body("partial"));
  });
  EXPECT_EQ(infer(local_stt::mixed::wav(loud(16'000)), true).value(), "partial");
  EXPECT_TRUE(*released);
  // Previews have their own counter, and the window length is recorded for final inferences only.
  EXPECT_EQ(recorder_.count("preview_inference_calls"), 1);
  EXPECT_EQ(recorder_.detail("final_window_ms"), "<absent>");
}

TEST_F(InferenceTest, FinalizeIsAnEmptyPostThatGivesUpAfterHalfASecond) {
  auto stall = std::make_shared<base::testing::Stall>();
  auto r = make_reply(200);
  // The server holds back even the response head, so only the time-out inside finalize can end the
  // call.
  r.stall_before_head = stall;
  server_.reply("POST", "/quillo/finalize", r);
  const auto start = std::chrono::steady_clock::now();
  inference::finalize(*client_, worker_);
  const auto took = std::chrono::steady_clock::now() - start;
  // Let go only after the time is taken, so that the release cannot be what ended the call.
  stall->release();
  // Well above the 500 ms time-out, to leave room for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(3));
  const auto got = server_.requests();
  ASSERT_EQ(got.size(), 1u);
  // The worker's url ends in "/inference": finalize keeps its host and replaces the path instead
  // of appending to it.
  EXPECT_EQ(got[0].path, "/quillo/finalize");
  EXPECT_EQ(got[0].header("Content-Length"), "0");
  EXPECT_EQ(got[0].header("Authorization"), "Bearer " + std::string(64, 'a'));
}

}  // namespace

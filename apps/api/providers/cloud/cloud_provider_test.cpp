/*
 * Runs the adapters from `CloudProvider::with_source` against a `StandIn` service, which answers
 * with a fixed text or a queued reply and records the parts, JSON and chunk offsets it received. A
 * typical test saves bytes to a private folder, transcribes them, then compares both the returned
 * transcript or error and what arrived at the service. Adapters made within one test share its key
 * store and the recording's folder but no memory, so a second adapter behaves like a restarted
 * process. The last test needs no service, because it checks URLs only.
 */
#include "apps/api/providers/cloud/cloud_provider.h"

#include <gtest/gtest.h>

#include <map>

#include "apps/api/providers/cloud/errors.h"
#include "apps/api/providers/cloud/resume.h"
#include "apps/api/providers/cloud/stand_ins.h"
#include "base/base64.h"
#include "base/fs/atomic_file.h"
#include "base/fs/folder.h"
#include "base/fs/read.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace providers::cloud {
namespace {

using testing::StandIn;
using transcription::ErrorCode;
using transcription::ProviderId;

// Keeps the keys in memory, so a test can change a key while an adapter that already holds this
// source is alive. The mutex covers reads and changes from different threads.
class Keys final : public CredentialSource {
 public:
  std::optional<std::string> read(ProviderId provider) const override {
    std::lock_guard g(mutex_);
    auto it = keys_.find(provider);
    return it == keys_.end() ? std::nullopt : std::optional(it->second);
  }
  void set(ProviderId provider, std::string key) {
    std::lock_guard g(mutex_);
    keys_[provider] = std::move(key);
  }

 private:
  mutable std::mutex mutex_;
  std::map<ProviderId, std::string> keys_;
};

// Builds an ID3 prefix followed by a repeatable byte pattern with a period of 251. A chunk of
// 8,388,608 bytes is no multiple of 251, so chunks that are swapped, repeated or shifted change
// the hash of the whole. An `n` below 3 still gives the three prefix bytes.
std::string mp3(std::size_t n) {
  std::string s = "ID3";
  s.reserve(n);
  for (std::size_t i = s.size(); i < n; ++i) s.push_back(static_cast<char>(i * 7919 % 251));
  return s;
}

class CloudProviderTest : public ::testing::Test {
 protected:
  // A saved recording in its own folder, as the recording store keeps it.
  SavedAudio save(const std::string& bytes, std::string mime = "audio/mpeg") {
    // Each recording needs a folder to itself: the upload checkpoint is written beside the audio,
    // and one test counts the folder's entries to prove that no temporary copy stays behind. The
    // folder's name and the recording's id are two unrelated random values.
    const auto folder = dir_ / base::Uuid::v4().to_string();
    EXPECT_TRUE(base::fs::make_private_dir(folder).has_value());
    EXPECT_TRUE(base::fs::write_file_atomically(folder / "audio", bytes).has_value());
    SavedAudio a;
    a.metadata.id = base::Uuid::v4();
    a.metadata.mime_type = std::move(mime);
    a.metadata.byte_length = bytes.size();
    a.metadata.capture_state = transcription::CaptureState::complete;
    a.path = folder / "audio";
    return a;
  }

  // Every call builds a new adapter, with no verified key, no cached file and no upload lock. Call
  // it once and keep the result when a test depends on what the adapter remembers.
  std::shared_ptr<CloudProvider> provider(ProviderId id, const StandIn& stand_in,
                                          std::chrono::milliseconds timeout = kTimeout) {
    return CloudProvider::with_source(id, keys_, stand_in.base_url(), timeout, base::system_clock());
  }

  static transcription::TranscriptionOptions options(ProviderId id, std::string model) {
    transcription::TranscriptionOptions o;
    o.selection = {id, std::move(model)};
    o.output_language = transcription::output_language::Preserve{};
    return o;
  }

  base::testing::TempDir dir_;
  // These keys must equal the ones the tests pass to their `StandIn`. The store is shared with the
  // adapters, so a later `set` takes effect without building a new one.
  std::shared_ptr<Keys> keys_ = [] {
    auto k = std::make_shared<Keys>();
    k->set(ProviderId::openai, "sk-open");
    k->set(ProviderId::gemini, "g-key");
    k->set(ProviderId::grok, "xai-key");
    return k;
  }();
};

TEST_F(CloudProviderTest, OpenAiSendsTheFileFirstThenItsSettings) {
  StandIn openai(StandIn::Service::openai, "sk-open", "hello there");
  auto o = options(ProviderId::openai, "gpt-transcribe");
  // Mixed input becomes two language parts, Hebrew before English, and the two hints become two
  // keyword parts. That puts languages at indexes 3 and 4, keywords at 5 and 6, and the prompt
  // last.
  o.input_language = transcription::InputLanguage::mixed;
  o.vocabulary.hints = {"Quillo", "Pellwick"};
  auto t = provider(ProviderId::openai, openai)->transcribe(save(mp3(70'000)), o, {});
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->raw_text, "hello there");
  EXPECT_EQ(t->selection, o.selection);
  EXPECT_TRUE(openai.problems().empty()) << openai.problems().front();
  auto parts = openai.last_parts();
  std::vector<std::string> names;
  for (const auto& p : parts) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"file", "model", "response_format", "languages[]", "languages[]",
                                             "keywords[]", "keywords[]", "prompt"}));
  EXPECT_EQ(parts[0].filename, "recording.mp3");
  EXPECT_EQ(parts[0].content_type, "audio/mpeg");
  EXPECT_EQ(parts[0].size, 70'000u);
  EXPECT_EQ(parts[3].value, "he");
  EXPECT_EQ(parts[4].value, "en");
  EXPECT_EQ(parts[6].value, "Pellwick");

  // whisper-1 without hints sends no prompt; one language part for English.
  ASSERT_TRUE(provider(ProviderId::openai, openai)->transcribe(save(mp3(100)), options(ProviderId::openai, "whisper-1"), {}));
  names.clear();
  for (const auto& p : openai.last_parts()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"file", "model", "response_format", "language"}));
}

TEST_F(CloudProviderTest, XaiSendsKeytermsAndTheFileLast) {
  StandIn xai(StandIn::Service::xai, "xai-key", "grok words");
  auto o = options(ProviderId::grok, "grok-voice-transcribe-2.0");
  o.vocabulary.hints = {"alpha", "beta"};
  auto t = provider(ProviderId::grok, xai)->transcribe(save(mp3(2'000)), o, {});
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->raw_text, "grok words");
  EXPECT_TRUE(xai.problems().empty());
  std::vector<std::string> names;
  // Joining name and value checks order and content together. The file part shows no value, so it
  // appears as "file=", and it has to come after all the settings.
  for (const auto& p : xai.last_parts()) names.push_back(p.name + "=" + p.value);
  EXPECT_EQ(names, (std::vector<std::string>{"model=grok-voice-transcribe-2.0", "language=en", "format=true",
                                             "keyterm=alpha", "keyterm=beta", "file="}));
}

TEST_F(CloudProviderTest, GeminiInlineCarriesTheConvertedWavAndLeavesNoCopy) {
  StandIn gemini(StandIn::Service::gemini, "g-key", "shalom");
  // 0.5 s of 48 kHz stereo: converted to 16 kHz mono before it is sent.
  std::string wav = "RIFF";
  // The writers emit the low byte first, as WAV requires: 16 becomes 10 00 00 00 in hexadecimal.
  auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
  auto put16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
  // 24,000 frames of 4 bytes, two 16-bit channels, make 96,000 bytes, which is half a second at 48
  // kHz.
  const std::uint32_t data = 24'000 * 4;
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36, plus the samples.
  put32(36 + data);
  wav += "WAVEfmt ";
  // In order: format chunk size, PCM, channels, sample rate, bytes per second (48,000 * 4), bytes
  // per frame and bits per sample. The comma operator runs the calls from left to right, so the
  // fields keep this order.
  put32(16), put16(1), put16(2), put32(48'000), put32(192'000), put16(4), put16(16);
  wav += "data";
  put32(data);
  wav += std::string(data, '\x01');
  auto audio = save(wav, "audio/wav");
  auto t = provider(ProviderId::gemini, gemini)->transcribe(audio, options(ProviderId::gemini, "gemini-3.8-flash"), {});
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->raw_text, "shalom");
  EXPECT_TRUE(gemini.problems().empty()) << gemini.problems().front();
  auto body = base::json::Value::parse(gemini.last_json());
  EXPECT_EQ(body["contents"][0]["parts"][1]["inlineData"]["mimeType"], "audio/wav");
  auto sent = base::base64_decode(body["contents"][0]["parts"][1]["inlineData"]["data"].get<std::string>()).value();
  // Half a second at 16 kHz is 8,000 mono samples of 2 bytes, so 16,044 bytes with the 44-byte
  // header.
  EXPECT_EQ(sent.size(), 44u + 8'000 * 2);
  // Offset 24 holds the sample rate: 80 3e 00 00, low byte first, is 0x3e80 or 16,000. The length
  // 4 is given because the literal contains zero bytes, which would otherwise end the string
  // early.
  EXPECT_EQ(sent.substr(24, 4), std::string("\x80\x3e\0\0", 4));
  EXPECT_EQ(base::fs::list_dir(audio.path.parent_path()).value().size(), 1u) << "the temporary copy is gone";
}

TEST_F(CloudProviderTest, ErrorAnswersAndWhatTheWorkerMayRetry) {
  auto generated = [](std::uint64_t size) {
    base::testing::Reply r;
    r.generated_size = size;
    return r;
  };
  auto with_header = [](base::testing::Reply r, std::string name, std::string value) {
    r.headers.emplace_back(std::move(name), std::move(value));
    return r;
  };
  // `retryable` is what the error tells the caller, while `automatic` is what `automatic_retry`
  // answers for it. They differ for malformed answers, which may be retried but not automatically.
  struct Case {
    const char* name;
    base::testing::Reply reply;
    ErrorCode code;
    bool retryable;
    std::optional<std::uint64_t> retry_after_ms;
    bool automatic;
  };
  // The 401 and quota rows carry a retry header on purpose: an error that is not retryable must
  // come back without a delay. The plain 429 turns 7 seconds into 7,000 ms.
  const std::vector<Case> cases = {
      {"401", with_header(StandIn::json(401, "{}"), "retry-after", "9"), ErrorCode::authentication_failed, false,
       std::nullopt, false},
      {"403", StandIn::json(403, "{}"), ErrorCode::authentication_failed, false, std::nullopt, false},
      {"429", with_header(StandIn::json(429, R"({"error":{"code":"rate_limit_exceeded"}})"), "Retry-After", "7"),
       ErrorCode::rate_limited, true, 7'000, true},
      {"429 quota", with_header(StandIn::json(429, R"({"error":{"type":"insufficient_quota"}})"), "Retry-After", "7"),
       ErrorCode::rate_limited, false, std::nullopt, false},
      {"503", with_header(StandIn::json(503, "busy"), "retry-after", "Fri, 01 Jan 2100 00:00:00 GMT"),
       ErrorCode::provider_failed, true, std::nullopt, true},
      {"4,000,001-byte answer", generated(4'000'001), ErrorCode::invalid_provider_response, true, std::nullopt, false},
      {"not JSON", StandIn::json(200, "<html>"), ErrorCode::invalid_provider_response, true, std::nullopt, false},
      {"no text", StandIn::json(200, R"({"text":5})"), ErrorCode::invalid_provider_response, true, std::nullopt, false},
  };
  StandIn openai(StandIn::Service::openai, "sk-open", "fine");
  // One adapter serves all the cases, so the rejected key in the first row must not stop the later
  // requests from being sent.
  auto p = provider(ProviderId::openai, openai);
  for (const auto& c : cases) {
    openai.queue(c.reply);
    auto t = p->transcribe(save(mp3(500)), options(ProviderId::openai, "whisper-1"), {});
    ASSERT_FALSE(t.has_value()) << c.name;
    EXPECT_EQ(t.error().code, c.code) << c.name;
    EXPECT_EQ(t.error().retryable, c.retryable) << c.name;
    // The delay to a fixed date shrinks as the clock advances, so only a lower bound of about 23
    // days is checked.
    if (std::string_view(c.name) == "503") {
      EXPECT_GT(t.error().retry_after_ms.value_or(0), 2'000'000'000u) << "an HTTP date far ahead";
    } else {
      EXPECT_EQ(t.error().retry_after_ms, c.retry_after_ms) << c.name;
    }
    EXPECT_EQ(p->automatic_retry(t.error()), c.automatic) << c.name;
  }
  // Exactly 4,000,000 bytes of valid JSON are accepted.
  std::string big = R"({"text":")" + std::string(4'000'000 - 11, 'a') + R"("})";
  // The JSON around the text takes 11 bytes, 9 before it and 2 after, so the body lands exactly on
  // the limit that the 4,000,001-byte case exceeds by one.
  ASSERT_EQ(big.size(), 4'000'000u);
  openai.queue(StandIn::json(200, big));
  auto t = p->transcribe(save(mp3(500)), options(ProviderId::openai, "whisper-1"), {});
  ASSERT_TRUE(t.has_value()) << t.error().message;
  EXPECT_EQ(t->raw_text.size(), 4'000'000u - 11);
}

TEST_F(CloudProviderTest, AStalledServiceEndsInTheDeadlineError) {
  StandIn xai(StandIn::Service::xai, "xai-key", "late");
  base::testing::Reply stalled = StandIn::json(200, R"({"text":"late"})");
  // The queued reply and the local copy share this `Stall`, so releasing it through the local one
  // frees the service.
  stalled.stall_before_head = std::make_shared<base::testing::Stall>();
  xai.queue(stalled);
  auto p = provider(ProviderId::grok, xai, std::chrono::milliseconds(300));
  auto t = p->transcribe(save(mp3(500)), options(ProviderId::grok, "grok-voice-transcribe-2.0"), {});
  // Release comes before the assertions, because a failing ASSERT leaves the test at once and
  // would skip it.
  stalled.stall_before_head->release();
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), transport_error(Transport::timed_out));
  EXPECT_TRUE(p->automatic_retry(t.error()));
}

TEST_F(CloudProviderTest, KeyVerificationFollowsOutcomes) {
  StandIn openai(StandIn::Service::openai, "sk-open", "ok");
  auto p = provider(ProviderId::openai, openai);
  auto run = [&] { return p->transcribe(save(mp3(500)), options(ProviderId::openai, "whisper-1"), {}); };
  EXPECT_TRUE(p->info().configured);
  // A key that is merely present makes the adapter configured; it becomes available only after a
  // transcription has succeeded with it.
  EXPECT_FALSE(p->info().available);
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(p->info().available);
  openai.queue(StandIn::json(429, "{}"));
  ASSERT_FALSE(run().has_value());
  EXPECT_TRUE(p->info().available) << "a rate limit says nothing against the key";
  // No request runs between these changes. Availability compares the current key with the digest
  // of the verified one, so another key turns it off and the first key, even with spaces around
  // it, turns it on again.
  keys_->set(ProviderId::openai, "sk-other\n");
  EXPECT_FALSE(p->info().available);
  keys_->set(ProviderId::openai, " sk-open\n");
  EXPECT_TRUE(p->info().available) << "the key is trimmed";
  // Unlike the rate limit above, a rejected credential withdraws the verification, although the
  // key itself has not changed.
  openai.queue(StandIn::json(401, "{}"));
  ASSERT_FALSE(run().has_value());
  EXPECT_FALSE(p->info().available);

  keys_->set(ProviderId::openai, "  ");
  EXPECT_FALSE(p->info().configured);
  EXPECT_EQ(run().error(), missing_credential());
  // The control character cannot go into a header, so the key counts as configured but yields no
  // credential, and the run fails as if there were none.
  keys_->set(ProviderId::openai, "sk-\x01oops");
  EXPECT_TRUE(p->info().configured);
  EXPECT_EQ(run().error(), missing_credential());
}

// Base64 turns 17,000,000 bytes into about 22.7 million, which forces the file upload. The chunks
// are two of 8,388,608 bytes and a last one of 222,784.
class GeminiFileTest : public CloudProviderTest {
 protected:
  // Large enough that the inline body would pass 20,000,000 bytes: three chunks.
  const std::string audio_bytes_ = mp3(17'000'000);
  StandIn gemini_{StandIn::Service::gemini, "g-key", "from a file"};
  transcription::TranscriptionOptions options_ = options(ProviderId::gemini, "gemini-3.8-flash");
};

TEST_F(GeminiFileTest, AnUploadCutAfterItsFirstChunkResumesThereAfterARestart) {
  auto audio = save(audio_bytes_);
  // Chunks count from zero, so the one at offset 0 is accepted and the one at 8,388,608 fails.
  gemini_.fail_chunks_from(1);
  auto first = provider(ProviderId::gemini, gemini_)->transcribe(audio, options_, {});
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().code, ErrorCode::provider_failed);
  EXPECT_TRUE(base::fs::read_file(audio.path.parent_path() / "audio.gemini-upload.json").has_value());

  // A new provider list, as after a restart: only the checkpoint is left.
  auto second = provider(ProviderId::gemini, gemini_)->transcribe(audio, options_, {});
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(second->raw_text, "from a file");
  // One start across both attempts proves that the second continued the same session; the query
  // asks the service how far it got.
  EXPECT_EQ(gemini_.count("start"), 1);
  EXPECT_EQ(gemini_.count("query"), 1);
  // The first attempt sent the first two offsets. The second repeats the refused chunk and then
  // sends the last, never going back to 0.
  EXPECT_EQ(gemini_.chunk_offsets(), (std::vector<std::uint64_t>{0, 8'388'608, 8'388'608, 16'777'216}));
  EXPECT_EQ(gemini_.last_audio_sha256(), base::sha256_hex(audio_bytes_));
  EXPECT_TRUE(gemini_.problems().empty()) << gemini_.problems().front();
  auto body = base::json::Value::parse(gemini_.last_json());
  EXPECT_TRUE(body["contents"][0]["parts"][1].contains("fileData"));

  // A completed checkpoint is found again with one GET and no upload.
  const auto gets = gemini_.count("get");
  auto third = provider(ProviderId::gemini, gemini_)->transcribe(audio, options_, {});
  ASSERT_TRUE(third.has_value()) << third.error().message;
  EXPECT_EQ(gemini_.count("get"), gets + 1);
  EXPECT_EQ(gemini_.count("start"), 1);
  EXPECT_EQ(gemini_.chunk_offsets().size(), 4u);
}

TEST_F(GeminiFileTest, AFileThatFailedIsUploadedAgainInsteadOfReused) {
  auto audio = save(audio_bytes_);
  base::Sha256 hash;
  hash.update(audio_bytes_);
  gemini_.set_file_sha256(base::base64_encode(hash.finish()));
  // The same adapter makes the first two attempts, so the second one meets the file it has cached.
  auto p = provider(ProviderId::gemini, gemini_);
  ASSERT_TRUE(p->transcribe(audio, options_, {}).has_value());
  gemini_.set_file_state("FAILED");
  gemini_.set_file_sha256(std::nullopt);
  // The cached file now reports FAILED: it is dropped and the audio uploaded again, which the
  // service fails too: the attempt says so, and the checkpoint no longer names a usable file.
  auto again = p->transcribe(audio, options_, {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "Provider could not prepare saved audio.");
  EXPECT_EQ(gemini_.count("start"), 2);
  gemini_.set_file_state("ACTIVE");
  // A new adapter has no cached file, so this attempt can learn of the failed one only through the
  // checkpoint.
  auto later = provider(ProviderId::gemini, gemini_)->transcribe(audio, options_, {});
  ASSERT_TRUE(later.has_value()) << later.error().message;
  EXPECT_EQ(gemini_.count("start"), 3) << "a fresh upload, not the failed file";
}

TEST_F(GeminiFileTest, AHashThatDoesNotMatchTheAudioIsRefused) {
  // The value is valid base64 of the right length, 32 bytes, so the refusal comes from the
  // comparison and not from decoding.
  gemini_.set_file_sha256(base::base64_encode(std::string(32, 'x')));
  auto t = provider(ProviderId::gemini, gemini_)->transcribe(save(audio_bytes_), options_, {});
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), invalid_response());
}

}  // namespace
}  // namespace providers::cloud

namespace providers::cloud {
namespace {

TEST(GeminiUrls, FileNamesAndSessionUrlsThatMayBeFollowed) {
  // Both URL checks depend on the base URL alone, so the adapter needs no key source here.
  auto p = CloudProvider::with_source(transcription::ProviderId::gemini, nullptr, "https://api.example:8443/v1beta",
                                      kTimeout, base::system_clock());
  EXPECT_EQ(p->file_url("files/abc-1_Z").value(), "https://api.example:8443/v1beta/files/abc-1_Z");
  // In turn: an empty name, a second slash, a dot, the wrong prefix and a query.
  for (const char* bad : {"files/", "files/a/b", "files/a.b", "file/abc", "files/a?b"})
    EXPECT_EQ(p->file_url(bad).error(), invalid_response()) << bad;

  // Scheme and host compare without regard to case, and the path may differ from the base URL's.
  for (const char* good : {"https://api.example:8443/upload/v1beta/files?upload_id=x",
                           "HTTPS://API.example:8443/other/path"})
    EXPECT_TRUE(p->upload_url(good).has_value()) << good;
  const std::string too_long = "https://api.example:8443/" + std::string(8'192, 'a');
  // In turn: another host, a missing port, plain HTTP, user information, a fragment, a relative
  // path and a URL of 8,217 characters.
  for (std::string bad : {std::string("https://evil.example:8443/upload"), std::string("https://api.example/upload"),
                          std::string("http://api.example:8443/upload"),
                          std::string("https://user:pw@api.example:8443/upload"),
                          std::string("https://api.example:8443/upload#frag"), std::string("/upload/v1beta/files"),
                          too_long})
    EXPECT_EQ(p->upload_url(bad).error(), invalid_response()) << bad.substr(0, 60);
}

}  // namespace
}  // namespace providers::cloud

/*
 * Drives `CloudText` against scripted HTTP services that record what they receive and replay
 * queued replies. The fixture gives each test its own keys, clock, custom-model store and local
 * generator, and `options()` ties them into a client. A typical test queues a reply, makes one
 * call, then compares the result, the recorded requests and the cool-down left behind. The plain
 * tests call `text_bases`, `unfence` and `parse` directly, without a service.
 */
#include "apps/api/cleanup/cloud_text.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "apps/api/cleanup/interfaces/local_generator_fake.h"
#include "apps/api/desktop_settings/cloud_check.h"
#include "apps/api/cleanup/interfaces/text_facts.h"
#include "apps/api/cleanup/testing/text_services.h"
#include "apps/api/cleanup/text_answer.h"
#include "base/clock_fake.h"
#include "base/sha256.h"
#include "base/testing/temp_dir.h"

namespace cleanup {
namespace {

using base::testing::make_reply;
using base::testing::Reply;
using transcription::ErrorCode;
using transcription::ModelSelection;
using transcription::ProviderId;

// Built-in selections, at least one for each cloud service. `kMini` is there as a second OpenAI
// model because its request carries no reasoning member, unlike that of `kGpt`.
const ModelSelection kGpt{ProviderId::openai, "gpt-5.6-luna"};
const ModelSelection kMini{ProviderId::openai, "gpt-4.1-mini"};
const ModelSelection kGemini{ProviderId::gemini, "gemini-3.8-flash"};
const ModelSelection kGrok{ProviderId::grok, "grok-4.3"};
const ModelSelection kHaiku{ProviderId::openrouter, "anthropic/claude-haiku-4.5"};

// A key source the tests can change while a client already holds it. The lock is there because
// requests may read keys from other threads.
class Keys final : public desktop_settings::credentials::CredentialSource {
 public:
  std::optional<std::string> read(ProviderId provider) const override {
    std::lock_guard g(mutex_);
    auto it = keys_.find(provider);
    if (it == keys_.end()) return std::nullopt;
    // Returns the stored text as it is, blanks included, so a blank key reaches the code under
    // test unaltered.
    return it->second;
  }
  void set(ProviderId provider, std::string key) {
    std::lock_guard g(mutex_);
    keys_[provider] = std::move(key);
  }
  void clear(ProviderId provider) {
    std::lock_guard g(mutex_);
    keys_.erase(provider);
  }

 private:
  // Mutable because `read` is const and still has to lock.
  mutable std::mutex mutex_;
  std::map<ProviderId, std::string> keys_;
};

// Clients made from one fixture share its keys, clock, store and services, so a test can change a
// key or advance the clock after the client exists and see the effect.
class CloudTextTest : public ::testing::Test {
 protected:
  CloudTextTest() {
    // Gives each service a key made from its name, such as "k-grok", which is what the expected
    // "Bearer k-grok" headers rest on. The lookup needs the enum values and the name table in the
    // same order.
    for (auto p : {ProviderId::openai, ProviderId::gemini, ProviderId::grok, ProviderId::openrouter})
      keys_->set(p, "k-" + std::string(base::json::Enum<ProviderId>::names[static_cast<std::size_t>(p)]));
    custom::StoreOptions store;
    store.path = dir_.path() / "text-models.json";
    // Points the store at the test services rather than at the public API.
    store.openrouter_base = services_.bases().openrouter;
    store.clock = clock_;
    custom_ = custom::CustomModels::open(std::move(store));
  }

  CloudTextOptions options() {
    CloudTextOptions o;
    o.bases = services_.bases();
    o.custom_models = custom_;
    o.keys = keys_;
    o.clock = clock_;
    o.local = local_;
    // A fresh capacity with default limits for each client, so permits held by one client cannot
    // starve another.
    o.budget = limits::work::WorkCapacity::account(limits::work::WorkCapacity::create({}, clock_));
    o.times = std::make_shared<ResponseTimes>();
    // Replaces the default, which is shared by the whole process; counting free slots would
    // otherwise depend on other clients.
    o.warm_slots = std::make_shared<base::sync::Semaphore>(kWarmSlots);
    return o;
  }
  std::shared_ptr<CloudText> client() { return CloudText::create(options()); }

  // Declared before `custom_` and therefore destroyed after it, so the folder outlives the store
  // whose file it contains.
  base::testing::TempDir dir_;
  testing::TextServices services_{{"gemini-3.8-flash", "gemini-custom"}};
  // Stands still until a test advances it, which makes cool-down lengths and recorded durations
  // exact.
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  std::shared_ptr<Keys> keys_ = std::make_shared<Keys>();
  std::shared_ptr<LocalGeneratorFake> local_ = std::make_shared<LocalGeneratorFake>();
  std::shared_ptr<custom::CustomModels> custom_;
};

// The exact bytes each service is sent: members sorted, numbers as integers, texts unchanged.
TEST_F(CloudTextTest, RequestBodiesAreTheServicesGoldenBytes) {
  // The first reasoning value is the fast setting, the second the balanced one. `gemini-custom` is
  // asked with `fast` false and sends a thinking budget of 0, from `off`; `acme/model` is asked
  // with `fast` true and sends effort "high". The first host list becomes `only`, the second
  // `ignore`.
  ASSERT_TRUE(
      custom_
          ->save({custom::CustomModel{
                      ProviderId::gemini, "gemini-custom", custom::Reasoning::low, custom::Reasoning::off, {}, {}},
                  custom::CustomModel{ProviderId::openrouter,
                                      "acme/model",
                                      custom::Reasoning::high,
                                      custom::Reasoning::provider_default,
                                      {"host-a"},
                                      {}},
                  custom::CustomModel{ProviderId::openrouter,
                                      "acme/other",
                                      custom::Reasoning::high,
                                      custom::Reasoning::provider_default,
                                      {},
                                      {"host-b", "host-c"}}})
          .has_value());
  // One request and all that is checked of it. The body is compared as a whole string, so a
  // changed member order or an added space fails the case.
  struct Case {
    ModelSelection selection;
    bool fast;
    std::string path;
    std::string key_header;
    std::string key_value;
    std::string body;
  };
  // Absence matters here too: `kMini` and `acme/other` must have no reasoning member at all, the
  // latter because its balanced setting is `provider_default`. The quotes and the line break in
  // the input show that the text is escaped once and not trimmed.
  const std::vector<Case> cases = {
      {kGpt, false, "/openai/v1/responses", "authorization", "Bearer k-openai",
       R"({"input":[{"content":"Return only JSON matching the instructed schema.","role":"developer"},)"
       R"({"content":" say \"hi\"\n","role":"user"}],"instructions":"Sys","max_output_tokens":16000,"model":"gpt-5.6-luna",)"
       R"("reasoning":{"effort":"medium"},"store":false,"text":{"format":{"type":"json_object"}}})"},
      {kMini, true, "/openai/v1/responses", "authorization", "Bearer k-openai",
       R"({"input":[{"content":"Return only JSON matching the instructed schema.","role":"developer"},)"
       R"({"content":" say \"hi\"\n","role":"user"}],"instructions":"Sys","max_output_tokens":16000,"model":"gpt-4.1-mini",)"
       R"("store":false,"text":{"format":{"type":"json_object"}}})"},
      {kGemini, false, "/gemini/v1beta/models/gemini-3.8-flash:generateContent", "x-goog-api-key", "k-gemini",
       R"({"contents":[{"parts":[{"text":" say \"hi\"\n"}],"role":"user"}],"generationConfig":{"candidateCount":1,)"
       R"("maxOutputTokens":16000,"responseMimeType":"application/json","thinkingConfig":{"thinkingLevel":"MEDIUM"}},)"
       R"("systemInstruction":{"parts":[{"text":"Sys"}]}})"},
      {{ProviderId::gemini, "gemini-custom"},
       false,
       "/gemini/v1beta/models/gemini-custom:generateContent",
       "x-goog-api-key",
       "k-gemini",
       R"({"contents":[{"parts":[{"text":" say \"hi\"\n"}],"role":"user"}],"generationConfig":{"candidateCount":1,)"
       R"("maxOutputTokens":16000,"responseMimeType":"application/json","thinkingConfig":{"thinkingBudget":0}},)"
       R"("systemInstruction":{"parts":[{"text":"Sys"}]}})"},
      {kGrok, true, "/xai/v1/chat/completions", "authorization", "Bearer k-grok",
       R"({"max_tokens":16000,"messages":[{"content":"Sys","role":"system"},{"content":" say \"hi\"\n","role":"user"}],)"
       R"("model":"grok-4.3","reasoning_effort":"none","response_format":{"type":"json_object"},"temperature":0})"},
      {kHaiku, false, "/openrouter/api/v1/chat/completions", "authorization", "Bearer k-openrouter",
       R"({"messages":[{"content":"Sys","role":"system"},{"content":" say \"hi\"\n","role":"user"}],)"
       R"("model":"anthropic/claude-haiku-4.5","provider":{"require_parameters":true,"sort":"latency"},)"
       R"("reasoning":{"effort":"medium"},"response_format":{"type":"json_object"}})"},
      {{ProviderId::openrouter, "acme/model"},
       true,
       "/openrouter/api/v1/chat/completions",
       "authorization",
       "Bearer k-openrouter",
       R"({"messages":[{"content":"Sys","role":"system"},{"content":" say \"hi\"\n","role":"user"}],)"
       R"("model":"acme/model","provider":{"only":["host-a"],"require_parameters":true,)"
       R"("sort":"latency"},"reasoning":{"effort":"high"},"response_format":{"type":"json_object"}})"},
      {{ProviderId::openrouter, "acme/other"},
       false,
       "/openrouter/api/v1/chat/completions",
       "authorization",
       "Bearer k-openrouter",
       R"({"messages":[{"content":"Sys","role":"system"},{"content":" say \"hi\"\n","role":"user"}],)"
       R"("model":"acme/other","provider":{"ignore":["host-b","host-c"],"require_parameters":true,)"
       R"("sort":"latency"},"response_format":{"type":"json_object"}})"},
  };
  auto text = client();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.selection.model);
    // Nothing is queued, so the services give their standard success answer, whose text is
    // compared below.
    auto answer = text->generate_with_options(c.selection, "Sys", " say \"hi\"\n", c.fast);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, R"({"text":"ok"})");
    // The index works because each case sends exactly one request; an additional or a missing one
    // would shift the cases after it.
    auto got = services_.requests().at(i);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.header(c.key_header), c.key_value);
    EXPECT_EQ(got.header("content-type"), "application/json");
    EXPECT_EQ(got.body, c.body);
  }
}

// Pairs each refused status with its complete error and with whether the model is cooled down
// afterwards.
TEST_F(CloudTextTest, StatusesMapToTheirErrorsAndOnlyRateLimitsCoolDown) {
  ASSERT_TRUE(custom_
                  ->save({custom::CustomModel{
                      ProviderId::grok, "grok-custom", custom::Reasoning::low, custom::Reasoning::low, {}, {}}})
                  .has_value());
  // The 422 case uses this custom model because the wording for custom models differs from that
  // for built-in ones.
  const ModelSelection custom_grok{ProviderId::grok, "grok-custom"};
  const std::string generic = "Cleanup provider request failed; the original transcript remains available.";
  struct Case {
    int status;
    ModelSelection selection;
    ErrorCode code;
    bool retryable;
    std::string message;
    bool cools;
  };
  // Only 429 and 503 cool down. 500 and 503 share code and message, so the last column is what
  // tells them apart.
  const std::vector<Case> cases = {
      {400, kGrok, ErrorCode::unsupported_capability, false, "Cleanup provider rejected the selected model or request.",
       false},
      {404, kGrok, ErrorCode::unsupported_capability, false, "Cleanup provider rejected the selected model or request.",
       false},
      {422, custom_grok, ErrorCode::unsupported_capability, false,
       "The provider rejected this custom model or its reasoning setting. Check the model ID, or set its reasoning to "
       "Provider default in Modes \xE2\x86\x92 Manage custom models. The original transcript is available.",
       false},
      {401, kGrok, ErrorCode::authentication_failed, false, "Cleanup provider rejected the server credential.", false},
      {403, kGrok, ErrorCode::authentication_failed, false, "Cleanup provider rejected the server credential.", false},
      {408, kGrok, ErrorCode::provider_timeout, true, "Cleanup provider timed out; retry cleanup.", false},
      {504, kGrok, ErrorCode::provider_timeout, true, "Cleanup provider timed out; retry cleanup.", false},
      {429, kGrok, ErrorCode::rate_limited, true, "Cleanup provider rate limit reached; retry later.", true},
      {503, kGrok, ErrorCode::provider_failed, true, generic, true},
      {500, kGrok, ErrorCode::provider_failed, true, generic, false},
      {302, kGrok, ErrorCode::provider_failed, true, generic, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto text = client();  // a fresh cool-down table per case
    Reply reply = make_reply(c.status, R"({"error":{"message":"no"}})");
    // The target is on the same test server, so a followed redirect would be recorded there and
    // caught by the loop at the end.
    if (c.status == 302) reply.headers.push_back({"location", services_.server().base_url() + "/elsewhere"});
    services_.queue(ProviderId::grok, reply);
    auto answer = text->generate(c.selection, "s", "i");
    ASSERT_FALSE(answer.has_value());
    // Compares code, message and the retry mark together.
    EXPECT_EQ(answer.error(), transcription::failure(c.code, c.message, transcription::Retry{c.retryable}));
    EXPECT_EQ(text->cooling_down(c.selection), c.cools);
  }
  for (const auto& request : services_.requests()) EXPECT_NE(request.path, "/elsewhere");  // not followed
}

// Follows one cool-down from its start to its end, changing the key and the clock in between.
TEST_F(CloudTextTest, RetryAfterZeroCoolsTheModelDownForOneSecondUnderThatKeyOnly) {
  auto text = client();
  Reply limited = make_reply(429, "{}");
  // Zero seconds is raised to the smallest length, one second; without that the model would be
  // free again at once.
  limited.headers.push_back({"retry-after", "0"});
  services_.queue(ProviderId::grok, limited);
  ASSERT_EQ(text->generate(kGrok, "s", "i").error().code, ErrorCode::rate_limited);

  auto again = text->generate(kGrok, "s", "i");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(),
            transcription::failure(ErrorCode::rate_limited,
                                   "This text model is cooling down; the configured fallback can answer.",
                                   transcription::Retry::yes));
  EXPECT_EQ(services_.requests().size(), 1u);  // refused before any network use
  // The fake clock has not moved since the 429, so the full second is left.
  EXPECT_EQ(text->cooldown_remaining(kGrok), std::chrono::seconds(1));
  // The same service and key with another model are not affected.
  EXPECT_FALSE(text->cooling_down(ModelSelection{ProviderId::grok, "grok-4.6"}));

  keys_->set(ProviderId::grok, "another-key");  // the same model with another key is not held back
  EXPECT_TRUE(text->generate(kGrok, "s", "i").has_value());
  // Going back to the first key finds its cool-down again: a key change hides the entry but does
  // not remove it.
  keys_->set(ProviderId::grok, "k-grok");
  EXPECT_TRUE(text->cooling_down(kGrok));
  // At exactly one second the cool-down is over, so the end point itself no longer blocks.
  clock_->advance(std::chrono::seconds(1));
  EXPECT_FALSE(text->cooling_down(kGrok));
  EXPECT_TRUE(text->generate(kGrok, "s", "i").has_value());
}

// Reads the length back through `cooldown_remaining`, first for values from a header, then for
// direct calls.
TEST_F(CloudTextTest, CoolDownLengthsComeFromRetryAfterAndAreClamped) {
  // Used for the direct calls after the loop. The loop makes its own clients, since one that is
  // cooling down would refuse the next case before sending it.
  auto text = client();
  struct Case {
    std::optional<std::string> header;
    std::chrono::seconds expected;
  };
  // A missing or unreadable value gives 5 seconds. The control character after the 7 spoils the
  // whole value, so the result is not 7. 999999999 is cut to one day, 86,400 seconds.
  const std::vector<Case> cases = {
      {std::nullopt, std::chrono::seconds(5)},
      {"+30", std::chrono::seconds(30)},
      {"soon", std::chrono::seconds(5)},
      {"7\x01", std::chrono::seconds(5)},
      {"999999999", std::chrono::seconds(86'400)},
      // The fake wall clock reads 2023-11-14 22:13:20 UTC.
      {"Tue, 14 Nov 2023 22:14:00 GMT", std::chrono::seconds(40)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", std::chrono::seconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.value_or("<none>"));
    auto fresh = client();
    Reply busy = make_reply(503, "");
    if (c.header) busy.headers.push_back({"retry-after", *c.header});
    services_.queue(ProviderId::openai, busy);
    ASSERT_EQ(fresh->generate(kGpt, "s", "i").error().code, ErrorCode::provider_failed);
    EXPECT_EQ(fresh->cooldown_remaining(kGpt), c.expected);
  }
  // Built from the whole header value, "Bearer " included, because that is what
  // `cooldown_remaining` uses for its lookup. With the bare key the calls below would cool down an
  // entry nobody reads.
  const std::string key = cooldown_key_for(kGrok, "Bearer k-grok");
  text->cool_down(key, 0);
  EXPECT_EQ(text->cooldown_remaining(kGrok), std::chrono::seconds(1));
  // The model is still cooling from the call before; the longer value replaces the one second and
  // is itself cut to a day.
  text->cool_down(key, 100'000);
  EXPECT_EQ(text->cooldown_remaining(kGrok), std::chrono::seconds(86'400));
  // Pins the form of the key: the selection as JSON, a colon, then the SHA-256 of the header
  // value, so the credential does not appear in readable form.
  EXPECT_EQ(key, R"({"provider":"grok","model":"grok-4.3"}:)" + base::sha256_hex("Bearer k-grok"));
}

// Covers a service that reports a failure inside a 200 answer.
TEST_F(CloudTextTest, InBandErrorsOfASuccessAnswer) {
  struct Case {
    std::string body;
    ErrorCode code;
    bool cools;
  };
  // The code counts only as a number: the text "429" is an ordinary provider failure and cools
  // nothing down.
  const std::vector<Case> cases = {
      {R"({"error":{"code":429}})", ErrorCode::rate_limited, true},
      {R"({"error":{"code":401}})", ErrorCode::authentication_failed, false},
      {R"({"error":{"code":504}})", ErrorCode::provider_timeout, false},
      {R"({"error":{"code":"429"}})", ErrorCode::provider_failed, false},
      {R"({"error":"broken"})", ErrorCode::provider_failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto text = client();
    services_.queue(ProviderId::openrouter, make_reply(200, c.body));
    auto answer = text->generate(kHaiku, "s", "i");
    ASSERT_FALSE(answer.has_value());
    // Message and retry mark are the same for all of these, even for 401; only the code varies.
    EXPECT_EQ(answer.error(),
              transcription::failure(c.code, "The text provider could not finish; the original is retained.",
                                     transcription::Retry::yes));
    // Five seconds is the fixed in-band length. With the clock standing still it can be compared
    // exactly.
    EXPECT_EQ(text->cooldown_remaining(kHaiku),
              c.cools ? std::optional(base::Clock::Duration(std::chrono::seconds(5))) : std::nullopt);
  }
  // A null error is no error.
  services_.queue(ProviderId::grok,
                  make_reply(200, R"({"error":null,"choices":[{"finish_reason":"stop","message":{"content":"x"}}]})"));
  EXPECT_EQ(client()->generate(kGrok, "s", "i"), "x");
}

// Checks both sides of the cap, which is 1,000,000 bytes.
TEST_F(CloudTextTest, AnswersOverAMillionBytesAreRefusedDeclaredOrStreamed) {
  auto text = client();
  // Exactly at the cap: an OpenRouter answer padded with spaces inside its JSON is accepted.
  std::string at_cap = testing::TextServices::success_body(ProviderId::openrouter, "{}");
  // Inserts behind the opening brace, where JSON allows spaces. The count is what is missing to
  // the cap: a body of 200 bytes would get 999,800 spaces.
  at_cap.insert(1, std::string(kMaxAnswerBytes - at_cap.size(), ' '));
  services_.queue(ProviderId::openrouter, make_reply(200, at_cap));
  EXPECT_EQ(text->generate(kHaiku, "s", "i"), "{}");

  // One byte more, as a well-formed answer: refused by its declared length and while streaming.
  const std::string over_cap = " " + at_cap;
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "streamed" : "declared");
    Reply big = make_reply(200, over_cap);
    // A chunked reply declares no length, so its size shows only as the bytes arrive; the other
    // reply announces it in the head.
    big.chunked = chunked;
    services_.queue(ProviderId::openrouter, big);
    EXPECT_EQ(text->generate(kHaiku, "s", "i"),
              transcription::Result<std::string>(std::unexpected(malformed_output())));
  }
}

// Sends the same fenced text through two services to show that the fence is removed for one and
// kept for the other.
TEST_F(CloudTextTest, CodeFencesAreRemovedFromOpenRouterAnswersOnly) {
  auto text = client();
  const std::string fenced = "  ```json\n{\"text\":\"a\"}\n```  ";
  services_.queue(ProviderId::openrouter, testing::TextServices::success(ProviderId::openrouter, fenced));
  // The blanks around the fence and the line breaks inside it go as well.
  EXPECT_EQ(text->generate(kHaiku, "s", "i"), R"({"text":"a"})");
  services_.queue(ProviderId::grok, testing::TextServices::success(ProviderId::grok, fenced));
  // Grok's text comes back byte for byte, fence and outer blanks included.
  EXPECT_EQ(text->generate(kGrok, "s", "i"), fenced);
}

// Unless a setting says otherwise, text requests and the key check go to each service's public
// API, the same one on both sides; a setting wins.
TEST(TextBases, DefaultsAreThePublicApisAndSettingsWin) {
  using desktop_settings::cloud_check::BaseUrls;
  using desktop_settings::cloud_check::Endpoints;
  const auto bases = text_bases(BaseUrls{});
  // The key check builds its endpoints by itself, so this comparison keeps the two sets of
  // defaults from drifting apart.
  const auto checked = Endpoints::defaults();
  const std::tuple<const char*, std::string, std::string, std::string> cases[] = {
      {"openai", bases.openai, checked.openai, "https://api.openai.com/v1"},
      {"gemini", bases.gemini, checked.gemini, "https://generativelanguage.googleapis.com/v1beta"},
      {"grok", bases.xai, checked.grok, "https://api.x.ai/v1"},
      {"openrouter", bases.openrouter, checked.openrouter, "https://openrouter.ai/api/v1"},
  };
  for (const auto& [name, text, check, expected] : cases) {
    EXPECT_EQ(text, expected) << name;
    EXPECT_EQ(check, expected) << name;
  }
  BaseUrls configured;
  // Sets one service and leaves the rest empty. The address is never contacted, since just the
  // strings are compared.
  configured.openrouter = "http://127.0.0.1:9/api/v1";
  EXPECT_EQ(text_bases(configured).openrouter, "http://127.0.0.1:9/api/v1");
  EXPECT_EQ(Endpoints::with(configured).openrouter, "http://127.0.0.1:9/api/v1");
}

TEST(Unfence, OnlyWholeFencesAreRemoved) {
  // A fence is removed when the trimmed text both opens and closes with three backticks. Six
  // backticks are an opening and a closing fence around nothing; five cannot hold both and stay.
  // When no fence is removed, the input keeps its outer blanks too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"```json{\"a\":1}```", "{\"a\":1}"},
      {"```\n{\"a\":1}\n```", "{\"a\":1}"},
      {" ```json\n{}\n``` ", "{}"},
      {"```json```", ""},
      {"```json {\"a\":1}", "```json {\"a\":1}"},      // no closing fence: unchanged
      {"```json {\"a\":1}` ", "```json {\"a\":1}` "},  // not retried as a plain fence
      {"``````", ""},
      {"`````", "`````"},
      {" {\"a\":1} ", " {\"a\":1} "},  // unchanged and untrimmed
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unfence(in), out) << in;
}

// Feeds `parse` with answers directly, so the rules for each service are tested without HTTP.
TEST(ParseAnswer, ShapesOfEachService) {
  using base::json::parse_value;
  struct Case {
    ProviderId provider;
    std::string body;
    std::optional<std::string> text;  // none: malformed
  };
  // OpenAI text parts are joined and reasoning items skipped, while an incomplete status or a
  // refusal spoils the answer. Gemini parts marked as thought are left out; if nothing else
  // remains, the answer counts as empty and so as malformed. A block reason wins even over a
  // finished candidate. The chat services need a single choice that finished with "stop".
  const std::vector<Case> cases = {
      {ProviderId::openai,
       R"({"status":"completed","output":[{"type":"reasoning"},{"type":"message","content":[{"type":"output_text","text":"a"},{"type":"output_text","text":"b"}]}]})",
       "ab"},
      {ProviderId::openai,
       R"({"status":"incomplete","output":[{"type":"message","content":[{"type":"output_text","text":"a"}]}]})",
       std::nullopt},
      {ProviderId::openai,
       R"({"status":"completed","output":[{"type":"message","content":[{"type":"refusal","text":"a"}]}]})",
       std::nullopt},
      {ProviderId::openai, R"({"status":"completed","output":[{"type":"reasoning"}]})", std::nullopt},  // empty
      {ProviderId::gemini,
       R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"t","thought":true},{"text":"a"}]}}]})",
       "a"},
      {ProviderId::gemini,
       R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"t","thought":true}]}}]})", std::nullopt},
      {ProviderId::gemini, R"({"candidates":[{"finishReason":"MAX_TOKENS","content":{"parts":[{"text":"a"}]}}]})",
       std::nullopt},
      {ProviderId::gemini,
       R"({"promptFeedback":{"blockReason":"SAFETY"},"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"a"}]}}]})",
       std::nullopt},
      {ProviderId::grok, R"({"choices":[{"finish_reason":"stop","message":{"content":"a"}}]})", "a"},
      {ProviderId::grok, R"({"choices":[{"finish_reason":"length","message":{"content":"a"}}]})", std::nullopt},
      {ProviderId::grok,
       R"({"choices":[{"finish_reason":"stop","message":{"content":"a"}},{"finish_reason":"stop","message":{"content":"b"}}]})",
       std::nullopt},
      {ProviderId::openrouter, R"({"choices":[{"finish_reason":"stop","message":{"content":"```  ```"}}]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The parsed value is used without a check, so a new case needs a body that is well-formed
    // JSON, even when its answer is meant to be malformed.
    auto answer = parse(c.provider, *parse_value(c.body));
    if (c.text) {
      EXPECT_EQ(answer, *c.text);
    } else {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), malformed_output());
    }
  }
}

// Each refusal comes from a different step: the size check, the model check and the missing key in
// `send_cloud`.
TEST_F(CloudTextTest, RefusalsBeforeAnyNetworkUse) {
  auto text = client();
  // One text of 300,000 bytes would fit; both together make 600,000 and pass the limit of 524,288,
  // so it is the sum that counts.
  const std::string big(300'000, 'x');
  auto oversized = text->generate(kGpt, big, big);
  ASSERT_FALSE(oversized.has_value());
  EXPECT_EQ(oversized.error(),
            transcription::failure(ErrorCode::invalid_request,
                                   "Text processing input exceeds 512 KiB; original text is retained.",
                                   transcription::Retry::no));
  // This is the name of `kMini` in capitals: model names are matched with their letter case.
  auto unknown = text->generate({ProviderId::openai, "GPT-4.1-MINI"}, "s", "i");
  EXPECT_EQ(unknown.error(),
            transcription::failure(ErrorCode::unsupported_capability, "Choose a supported text-processing model.",
                                   transcription::Retry::no));
  // A key of blanks counts as no key, so no empty credential is sent.
  keys_->set(ProviderId::gemini, "  \t ");
  auto keyless = text->generate(kGemini, "s", "i");
  EXPECT_EQ(keyless.error(),
            transcription::failure(ErrorCode::provider_unavailable,
                                   "Configure the selected cleanup provider key on the server. The original transcript "
                                   "is available.",
                                   transcription::Retry::no));
  EXPECT_TRUE(services_.requests().empty());

  // Twice 262,144 is 524,288, exactly the limit, which is still accepted.
  const std::string half(262'144, 'x');
  EXPECT_TRUE(text->generate(kGpt, half, half).has_value());
}

// Local models use the same entry point but must never reach the HTTP services.
TEST_F(CloudTextTest, LocalModelsGoToTheLocalStoreUnchanged) {
  auto text = client();
  ModelSelection qwen{ProviderId::local, "qwen3-4b-instruct-2507-q4"};
  EXPECT_EQ(text->generate(qwen, "sys", "user"), local_->answer);
  ASSERT_EQ(local_->calls().size(), 1u);
  // Model, system text and input arrive as given, without the JSON wrapping the cloud bodies have.
  EXPECT_EQ(local_->calls()[0].model_id, qwen.model);
  EXPECT_EQ(local_->calls()[0].system, "sys");
  EXPECT_EQ(local_->calls()[0].user, "user");
  // An error of the local store is handed on as it is, not reworded as a cloud failure.
  local_->error =
      transcription::failure(ErrorCode::provider_timeout, "Local model timed out.", transcription::Retry::yes);
  EXPECT_EQ(text->generate(qwen, "sys", "user").error(), *local_->error);
  // A local model outside the fixed list is refused by the client before the store is asked.
  EXPECT_EQ(text->generate({ProviderId::local, "other"}, "s", "u").error().code, ErrorCode::unsupported_capability);
  EXPECT_TRUE(services_.requests().empty());
}

TEST_F(CloudTextTest, UnreachableServiceIsProviderFailed) {
  // A port where nothing listens makes the connection fail at once, so this is a contact failure
  // and not a timeout.
  base::testing::ClosedPort closed;
  auto o = options();
  o.bases.xai = "http://127.0.0.1:" + std::to_string(closed.port()) + "/v1";
  auto answer = CloudText::create(std::move(o))->generate(kGrok, "s", "i");
  EXPECT_EQ(answer.error(),
            transcription::failure(ErrorCode::provider_failed,
                                   "Cleanup could not contact its provider. The original transcript is available.",
                                   transcription::Retry::yes));
}

// Stops a request while its service is still holding back the answer, and expects the caller to
// come back at once.
TEST_F(CloudTextTest, AStoppedRequestEndsWithoutWaitingForTheService) {
  auto stall = std::make_shared<base::testing::Stall>();
  Reply held = testing::TextServices::success(ProviderId::grok, "{}");
  // Held before the head, so the client has neither status nor body when the stop arrives.
  held.stall_before_head = stall;
  services_.queue(ProviderId::grok, held);
  auto text = client();
  std::stop_source stop;
  transcription::Result<std::string> answer;
  // The thread writes `answer`, and the test reads it only after the join, so the two accesses
  // cannot overlap.
  std::jthread caller([&] { answer = text->generate(kGrok, "s", "i", stop.get_token()); });
  // Waits until the service has the request. A stop sent earlier might end the call before it
  // reached the network, which would test something else.
  stall->wait_reached();
  stop.request_stop();
  caller.join();  // returns while the service still holds its answer
  ASSERT_FALSE(answer.has_value());
  // A stop is not a timeout, so it is reported under the general code for transport failures.
  EXPECT_EQ(answer.error().code, ErrorCode::provider_failed);
  // Lets the held reply go before the fixture takes the services down.
  stall->release();
}

// Facts are written to whichever record is in scope, so callers need not pass one along.
TEST_F(CloudTextTest, RequestFactsGoToTheRecordInScope) {
  auto text = client();
  auto record = std::make_shared<SharedFacts>();
  {
    // The inner block ends the scope before the second request further down.
    FactsScope scope(record);
    ASSERT_TRUE(text->generate(kHaiku, "s", "i").has_value());
  }
  auto facts = record->copy();
  // The fake clock stands still, so both durations are zero. Zero is a recorded value here and
  // differs from a fact that was never noted.
  EXPECT_EQ(facts.first_response_ms, 0u);
  EXPECT_EQ(facts.response_complete_ms, 0u);
  EXPECT_EQ(facts.input_tokens, 12u);
  EXPECT_EQ(facts.output_tokens, 5u);
  // Stays unset instead of becoming zero, because the answer reported no such count.
  EXPECT_EQ(facts.thought_tokens, std::nullopt);
  EXPECT_EQ(facts.served_by, "StandInHost");
  EXPECT_EQ(facts.local_capacity_exhausted, std::nullopt);

  // Outside a scope nothing is recorded and nothing fails.
  EXPECT_TRUE(text->generate(kHaiku, "s", "i").has_value());
  // The second request succeeded as well, so an unchanged record shows that it wrote nothing
  // there.
  EXPECT_EQ(record->copy(), facts);
}

// Fills the work capacity first, so the request fails at admission.
TEST_F(CloudTextTest, RefusedAdmissionIsPassedOnAndNoted) {
  limits::Limits limits;
  limits.work_concurrency = 1;
  // The real clock: admission retries for a quarter of a second before it gives up.
  auto capacity = limits::work::WorkCapacity::create(limits, base::system_clock());
  auto account = limits::work::WorkCapacity::account(capacity);
  // Takes the single permit and must stay in scope until the request has been refused.
  auto held = account.admit();
  ASSERT_TRUE(held.has_value());
  auto o = options();
  // Only the account is replaced and runs on the real clock; the rest of the client keeps the fake
  // one.
  o.budget = account;
  auto text = CloudText::create(std::move(o));
  auto record = std::make_shared<SharedFacts>();
  FactsScope scope(record);
  auto answer = text->generate(kGrok, "s", "i");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, ErrorCode::rate_limited);
  // The mark lets a reader of the facts tell a full local capacity from a service's rate limit,
  // since both carry the same error code.
  EXPECT_EQ(record->copy().local_capacity_exhausted, true);
  EXPECT_TRUE(services_.requests().empty());
}

// Covers both directions of `clean`: how the spans are packed into the request and which replies
// count as spans.
TEST_F(CloudTextTest, CleanSendsTheSpansAndReadsOnlyASpansReply) {
  // Any edit to the instructions has to change this number too, which guards against accidental
  // ones.
  EXPECT_EQ(kCleanInstructions.size(), 496u);
  auto text = client();
  services_.queue(ProviderId::grok, testing::TextServices::success(ProviderId::grok, R"({"spans":["A, b."," c"]})"));
  EXPECT_EQ(text->clean(kGrok, {"a b", " c"}), (std::vector<std::string>{"A, b.", " c"}));
  const auto sent = services_.requests().back().body;
  // The spans are JSON inside a JSON string, hence the escaped quotes. The blank at the start of
  // the second span must survive.
  EXPECT_NE(sent.find(R"({"content":"{\"spans\":[\"a b\",\" c\"]}","role":"user"})"), std::string::npos);

  // The `spans` member is fine; the additional `note` is what makes the reply malformed.
  services_.queue(ProviderId::grok, testing::TextServices::success(ProviderId::grok, R"({"spans":["a"],"note":"x"})"));
  EXPECT_EQ(text->clean(kGrok, {"a"}).error(), malformed_output());
  // Two spans went out and none came back, yet this is a result: `clean` does not compare the
  // counts and leaves that to its caller.
  services_.queue(ProviderId::grok, testing::TextServices::success(ProviderId::grok, R"({"spans":[]})"));
  EXPECT_EQ(text->clean(kGrok, {"a", "b"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace cleanup

namespace cleanup {
namespace {

// Of the five calls below, the first two send a request. An unknown model, a local model and a
// service without a key end silently.
TEST_F(CloudTextTest, WarmUpSendsOneSmallGetWithTheKeyAndNothingForUnknownModels) {
  {
    auto text = client();
    text->warm(kHaiku);
    text->warm(kGemini);
    text->warm({ProviderId::openrouter, "acme/unknown"});
    text->warm({ProviderId::local, "qwen3-4b-instruct-2507-q4"});
    keys_->clear(ProviderId::grok);
    text->warm(kGrok);
    // Both requests must have arrived before the block ends, because destroying the client stops
    // warm-ups that are still running.
    services_.server().wait_for_requests(2);
  }  // joins the warm-ups
  auto got = services_.requests();
  ASSERT_EQ(got.size(), 2u);
  // The two run on pool threads and may arrive in either order. Sorted by path, the Gemini request
  // comes first.
  std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_EQ(got[0].path, "/gemini/v1beta/models/gemini-3.8-flash");
  EXPECT_EQ(got[0].header("x-goog-api-key"), "k-gemini");
  // OpenRouter is warmed through its key endpoint, Gemini through the address of the selected
  // model.
  EXPECT_EQ(got[1].path, "/openrouter/api/v1/key");
  EXPECT_EQ(got[1].header("authorization"), "Bearer k-openrouter");
}

// Holds four warm-ups at the service so that the slots are demonstrably in use when the fifth is
// asked for.
TEST_F(CloudTextTest, AFifthWarmUpWhileFourRunIsSkipped) {
  auto stall = std::make_shared<base::testing::Stall>();
  Reply held = make_reply(200, "{}");
  held.stall_before_head = stall;
  services_.set_warm_reply(held);
  auto o = options();
  // Copied before the options are moved into the client, so the test can still count the permits.
  auto slots = o.warm_slots;
  {
    auto text = CloudText::create(std::move(o));
    for (int i = 0; i < 4; ++i) text->warm(kHaiku);
    // All four have to be recorded before the client goes away, or the count at the end could fall
    // short.
    services_.server().wait_for_requests(4);
    EXPECT_EQ(slots->available(), 0u);
    // Uses another service on purpose: if this warm-up were sent, its path would not be the
    // OpenRouter one checked below.
    text->warm(kGpt);
    // Released before the block ends, so the held warm-ups can finish while the client's
    // destructor waits for its threads.
    stall->release();
  }
  EXPECT_EQ(services_.requests().size(), 4u);
  for (const auto& request : services_.requests()) EXPECT_EQ(request.path, "/openrouter/api/v1/key");
  EXPECT_EQ(slots->available(), kWarmSlots);  // every permit came back
}

}  // namespace
}  // namespace cleanup

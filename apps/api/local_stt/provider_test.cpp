#include "apps/api/local_stt/provider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "apps/api/local_stt/errors.h"
#include "base/clock_fake.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_dir.h"

namespace local_stt {
namespace {

using transcription::ErrorCode;

Lookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

std::map<std::string, std::string> server_env() {
  return {{"QUILLO_LOCAL_STT_URL", "http://127.0.0.1:8080/inference"},
          {"QUILLO_LOCAL_STT_MODEL", "whisper-tiny"},
          {"QUILLO_LOCAL_STT_MODEL_PATH", "/models/ggml-tiny.bin"}};
}

TEST(LocalConfig, NumbersFromTheEnvironment) {
  struct Case {
    const char* timeout;
    std::optional<std::uint64_t> seconds;  // none: no configuration at all
  };
  for (const auto& c : {Case{"+30", 30}, Case{"30 ", std::nullopt}, Case{"-30", std::nullopt}, Case{"", std::nullopt},
                        Case{"+", std::nullopt}, Case{"0", 0}, Case{"18446744073709551616", std::nullopt}}) {
    auto env = server_env();
    env["QUILLO_LOCAL_STT_TIMEOUT_SECONDS"] = c.timeout;
    auto config = LocalConfig::from_env(env_of(env));
    ASSERT_EQ(config.has_value(), c.seconds.has_value()) << c.timeout;
    if (config) {
      EXPECT_EQ(static_cast<std::uint64_t>(config->timeout.count()), *c.seconds) << c.timeout;
    }
  }
  auto config = LocalConfig::from_env(env_of(server_env()));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->ffmpeg, "/usr/bin/ffmpeg");
  EXPECT_EQ(config->timeout, std::chrono::seconds(300));
  EXPECT_EQ(config->max_audio_bytes, 67'108'864u);
  EXPECT_FALSE(config->auth.has_value());

  auto no_path = server_env();
  no_path.erase("QUILLO_LOCAL_STT_MODEL_PATH");
  EXPECT_FALSE(LocalConfig::from_env(env_of(no_path)).has_value());
}

TEST(LocalConfig, AcceptedServers) {
  struct Case {
    const char* url;
    const char* model;
    std::uint64_t max_audio;
    bool accepted;
  };
  for (const auto& c : {
           Case{"http://127.0.0.1:8080/inference", "whisper-tiny", 1'073'741'824, true},
           Case{"http://localhost/inference", "ivrit-turbo", 1, true},
           Case{"http://[::1]:9/inference", "whisper-tiny", 5, true},
           Case{"https://speech.example.test/inference", "whisper-tiny", 5, true},
           // Plain http would carry the user's speech across a network in the clear.
           Case{"http://192.168.1.20:8080/inference", "whisper-tiny", 5, false},
           Case{"http://speech.example.test/inference", "whisper-tiny", 5, false},
           Case{"http://127.0.0.1:8080/inference/", "whisper-tiny", 5, false},
           Case{"http://127.0.0.1:8080/inference?x=1", "whisper-tiny", 5, false},
           Case{"http://127.0.0.1:8080/inference#top", "whisper-tiny", 5, false},
           Case{"http://me@127.0.0.1:8080/inference", "whisper-tiny", 5, false},
           Case{"ftp://127.0.0.1/inference", "whisper-tiny", 5, false},
           Case{"http://127.0.0.1:8080/inference", "whisper-large-v3-turbo", 5, false},
           Case{"http://127.0.0.1:8080/inference", "whisper-tiny", 1'073'741'825, false},
           Case{"http://127.0.0.1:8080/inference", "whisper-tiny", 0, false},
       }) {
    LocalConfig config;
    config.url = c.url;
    config.model = c.model;
    config.model_path = "/models/m.bin";
    config.ffmpeg = "/usr/bin/ffmpeg";
    config.max_audio_bytes = c.max_audio;
    auto accepted = accept(config);
    EXPECT_EQ(accepted.has_value(), c.accepted) << c.url << " " << c.model << " " << c.max_audio;
    if (!accepted.has_value()) {
      EXPECT_EQ(accepted.error(), configuration_refused());
    }
  }
  LocalConfig relative;
  relative.url = "http://127.0.0.1/inference";
  relative.model = "whisper-tiny";
  relative.model_path = "models/m.bin";
  relative.ffmpeg = "/usr/bin/ffmpeg";
  EXPECT_FALSE(accept(relative).has_value());
  relative.model_path = "/m.bin";
  relative.timeout = std::chrono::seconds(0);
  EXPECT_FALSE(accept(relative).has_value());
}

TEST(LocalConfig, ProviderWideLimitsFallBackToTheirDefaults) {
  EXPECT_EQ(provider_timeout(env_of({{"QUILLO_LOCAL_STT_TIMEOUT_SECONDS", "0"}})), std::chrono::seconds(300));
  EXPECT_EQ(provider_timeout(env_of({{"QUILLO_LOCAL_STT_TIMEOUT_SECONDS", "+45"}})), std::chrono::seconds(45));
  EXPECT_EQ(provider_max_audio_bytes(env_of({{"QUILLO_LOCAL_STT_MAX_AUDIO_BYTES", "1073741825"}})), 67'108'864u);
  EXPECT_EQ(provider_max_audio_bytes(env_of({{"QUILLO_LOCAL_STT_MAX_AUDIO_BYTES", "1073741824"}})), 1'073'741'824u);
}

// A self-hosted server on a loopback stand-in, with a weights file and a converter file.
struct ServerFixture {
  base::testing::TempDir dir;
  base::testing::HttpServer server;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  LocalConfig config;

  ServerFixture() {
    std::ofstream(dir / "model.bin") << "weights";
    std::ofstream(dir / "ffmpeg") << "converter";
    config.url = server.base_url() + "/inference";
    config.model = "whisper-tiny";
    config.model_path = dir / "model.bin";
    config.ffmpeg = dir / "ffmpeg";
  }
  std::shared_ptr<LocalProvider> provider() {
    LocalProvider::Options options;
    options.clock = clock;
    auto made = LocalProvider::create(config, options);
    EXPECT_TRUE(made.has_value());
    return *made;
  }
  void health(int status, std::string body) {
    server.reply("GET", "/health", base::testing::make_reply(status, std::move(body)));
  }
};

transcription::TranscriptionOptions local_options(std::string model = "whisper-tiny") {
  transcription::TranscriptionOptions options;
  options.selection.provider = transcription::ProviderId::local;
  options.selection.model = std::move(model);
  return options;
}

TEST(LocalProvider, ProbeOutcomesAndFinalizeTarget) {
  ServerFixture f;
  auto provider = f.provider();
  f.health(200, R"({"status":"ok","quillo_protocol":1,"warm":true,"extra":[1]})");
  EXPECT_EQ(provider->probe(f.config), Probe::ready);
  EXPECT_EQ(provider->finalize_target(), f.config.url);

  f.health(200, R"({"status":"ok","quillo_protocol":1,"warm":false})");
  EXPECT_EQ(provider->probe(f.config), Probe::ready);
  EXPECT_FALSE(provider->finalize_target().has_value());

  f.health(503, R"({"status":"loading model"})");
  EXPECT_EQ(provider->probe(f.config), Probe::model_loading);
  f.health(503, R"({"status":"ok"})");
  EXPECT_EQ(provider->probe(f.config), Probe::invalid_answer);
  f.health(200, R"({"status":"ok","status":"ok"})");
  EXPECT_EQ(provider->probe(f.config), Probe::invalid_answer);

  // A body of exactly 4,096 bytes is read; one byte more is refused.
  std::string padded = R"({"status":"ok","pad":")";
  padded += std::string(4'096 - padded.size() - 2, 'x') + "\"}";
  ASSERT_EQ(padded.size(), 4'096u);
  f.health(200, padded);
  EXPECT_EQ(provider->probe(f.config), Probe::ready);
  f.health(200, padded.substr(0, padded.size() - 2) + "x\"}");
  EXPECT_EQ(provider->probe(f.config), Probe::invalid_answer);

  auto no_converter = f.config;
  no_converter.ffmpeg = f.dir / "missing";
  EXPECT_EQ(provider->probe(no_converter), Probe::converter_unreadable);
  auto no_model = f.config;
  no_model.model_path = f.dir.path();  // a directory is not a weights file
  EXPECT_EQ(provider->probe(no_model), Probe::model_file_unreadable);

  base::testing::ClosedPort closed;
  auto unreachable = f.config;
  unreachable.url = "http://127.0.0.1:" + std::to_string(closed.port()) + "/inference";
  EXPECT_EQ(provider->probe(unreachable), Probe::worker_unreachable);
}

TEST(LocalProvider, ReadyForThirtySecondsAfterAReadyProbe) {
  ServerFixture f;
  auto provider = f.provider();
  f.health(200, R"({"status":"ok"})");
  EXPECT_EQ(provider->readiness(), Probe::ready);
  f.clock->advance(std::chrono::seconds(29));
  EXPECT_TRUE(provider->info().ready);
  f.clock->advance(std::chrono::seconds(1));
  EXPECT_FALSE(provider->info().ready);
  EXPECT_TRUE(provider->info().configured);

  f.health(500, R"({"status":"ok"})");
  EXPECT_EQ(provider->readiness(), Probe::invalid_answer);
  EXPECT_FALSE(provider->info().ready);
}

TEST(LocalProvider, OptionChecksInOrder) {
  ServerFixture f;
  auto provider = f.provider();
  auto expect_error = [&](const transcription::TranscriptionOptions& options, ErrorCode code, const char* sentence) {
    auto config = provider->validate_options(options);
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().code, code);
    EXPECT_EQ(config.error().message, sentence);
  };
  EXPECT_TRUE(provider->validate_options(local_options()).has_value());

  auto cloud = local_options();
  cloud.selection.provider = transcription::ProviderId::openai;
  expect_error(cloud, ErrorCode::invalid_request, "Select the configured local model alias.");
  expect_error(local_options("ivrit-turbo"), ErrorCode::invalid_request, "Select the configured local model alias.");
  auto translate = local_options();
  translate.output_language = transcription::output_language::Translate{};
  expect_error(translate, ErrorCode::unsupported_capability,
               "This local model supports preservation only; ivrit-turbo requires Hebrew input.");
  auto hints = local_options();
  hints.vocabulary.hints.assign(128, std::string(32, 'h'));
  EXPECT_TRUE(provider->validate_options(hints).has_value());
  hints.vocabulary.hints.push_back("h");
  expect_error(hints, ErrorCode::invalid_request, "Local vocabulary hints exceed 128 entries or 4096 bytes.");
  hints.vocabulary.hints.assign(2, std::string(2'049, 'h'));
  expect_error(hints, ErrorCode::invalid_request, "Local vocabulary hints exceed 128 entries or 4096 bytes.");

  f.config.model = "ivrit-turbo";
  auto hebrew_only = f.provider();
  auto english = local_options("ivrit-turbo");
  EXPECT_FALSE(hebrew_only->validate_options(english).has_value());
  english.input_language = transcription::InputLanguage::he;
  EXPECT_TRUE(hebrew_only->validate_options(english).has_value());
}

TEST(LocalProvider, UnconfiguredProviderRefusesEverything) {
  auto provider = *LocalProvider::create(std::nullopt, {.clock = std::make_shared<base::FakeClock>()});
  auto config = provider->validate_options(local_options());
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().code, ErrorCode::provider_unavailable);
  EXPECT_TRUE(config.error().retryable);
  EXPECT_EQ(config.error().message,
            "No local transcription model is configured. Select a model in Settings → Transcription, then retry the "
            "saved audio.");
  EXPECT_FALSE(provider->info().configured);
  EXPECT_FALSE(provider->automatic_retry(unavailable()));
  EXPECT_TRUE(provider->automatic_retry(timed_out()));
  EXPECT_TRUE(provider->automatic_retry_ready());
}

TEST(LocalProvider, ConfiguredServerIsRetriedOnlyWhileItsFilesExist) {
  ServerFixture f;
  auto provider = f.provider();
  EXPECT_TRUE(provider->automatic_retry(unavailable()));
  EXPECT_FALSE(provider->automatic_retry(invalid_response()));
  EXPECT_FALSE(provider->automatic_retry(audio_missing()));  // not retryable
  std::filesystem::remove(f.dir / "ffmpeg");
  EXPECT_FALSE(provider->automatic_retry(unavailable()));
}

TEST(ReadableFile, OnlyNonEmptyRegularFiles) {
  base::testing::TempDir dir;
  std::ofstream(dir / "empty");
  std::ofstream(dir / "one") << "x";
  EXPECT_FALSE(readable_nonempty_file(dir / "empty"));
  EXPECT_FALSE(readable_nonempty_file(dir.path()));
  EXPECT_FALSE(readable_nonempty_file(dir / "missing"));
  EXPECT_TRUE(readable_nonempty_file(dir / "one"));
}

TEST(SegmentCache, BoundedAndAgedOut) {
  segment_cache::SegmentCache cache;
  const base::Clock::Instant t0{};
  const auto recording = base::Uuid::v4();
  auto key_of = [](int n) {
    segment_cache::Key key{};
    key[0] = static_cast<std::uint8_t>(n);
    key[1] = static_cast<std::uint8_t>(n >> 8);
    return key;
  };
  for (int n = 0; n < 129; ++n) cache.put(recording, key_of(n), "text " + std::to_string(n), t0);
  EXPECT_EQ(cache.size(), 128u);
  EXPECT_FALSE(cache.get(key_of(0), t0).has_value());
  EXPECT_EQ(cache.get(key_of(128), t0), "text 128");
  EXPECT_TRUE(cache.recent(recording, t0 + std::chrono::seconds(599)));
  EXPECT_FALSE(cache.recent(recording, t0 + std::chrono::seconds(600)));
  EXPECT_FALSE(cache.get(key_of(5), t0 + std::chrono::seconds(600)).has_value());
}

TEST(PrefixCache, SeventeenthRecordingEmptiesItButAReplacementDoesNot) {
  prepared::Cache cache;
  const base::Clock::Instant t0{};
  auto key_of = [](int n) {
    segment_cache::Key key{};
    key[0] = static_cast<std::uint8_t>(n);
    return key;
  };
  for (int n = 0; n < 16; ++n) {
    prepared::Prefix prefix;
    prefix.committed = static_cast<std::uint64_t>(n);
    prefix.stored = t0;
    cache.put(key_of(n), std::move(prefix));
  }
  prepared::Prefix again;
  again.committed = 99;
  again.stored = t0;
  cache.put(key_of(3), again);
  EXPECT_EQ(cache.size(), 16u);
  EXPECT_EQ(cache.get(key_of(3), t0)->committed, 99u);
  cache.put(key_of(16), again);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.get(key_of(16), t0 + std::chrono::seconds(600)).has_value());
}

TEST(SegmentKey, ChangesWithEverythingThatShapesTheText) {
  base::testing::TempDir dir;
  std::ofstream(dir / "model.bin") << "weights";
  LocalConfig config;
  config.url = "http://127.0.0.1:1/inference";
  config.model = "whisper-tiny";
  config.model_path = dir / "model.bin";
  const auto recording = base::Uuid::v4();
  const auto options = local_options();
  auto base_key = segment_cache::key(recording, config, options, "RIFF");
  ASSERT_TRUE(base_key.has_value());
  EXPECT_EQ(segment_cache::key(recording, config, options, "RIFF"), base_key);
  EXPECT_NE(segment_cache::key(recording, config, options, "RIFX"), base_key);
  EXPECT_NE(segment_cache::key(base::Uuid::v4(), config, options, "RIFF"), base_key);
  auto hinted = options;
  hinted.vocabulary.hints = {"Ziduvid"};
  EXPECT_NE(segment_cache::key(recording, config, hinted, "RIFF"), base_key);
  std::ofstream(dir / "model.bin") << "other weights";
  EXPECT_NE(segment_cache::key(recording, config, options, "RIFF"), base_key);
  config.model_path = std::string("/models/\xff.bin");
  EXPECT_FALSE(segment_cache::key(recording, config, options, "RIFF").has_value());
}

}  // namespace
}  // namespace local_stt

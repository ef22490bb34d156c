// The worker protocol's parsing: standard-error markers and listener lines, readiness bodies and
// command lines. Real starts are in worker_test.cpp.
#include <gtest/gtest.h>

#include "apps/api/local_stt/managed/markers.h"
#include "apps/api/local_stt/managed/stderr_reader.h"
#include "apps/api/local_stt/managed/worker.h"
#include "apps/api/local_stt/process/process.h"

namespace local_stt::managed {
namespace {

// The rest of the line after the prefix must be one whole number from 1 to 65535. A single plus
// sign and leading zeros are accepted, so 00042 gives 42, but a trailing space or a stray letter
// rejects the line. 65536 gives nothing rather than wrapping round to 0, and the prefix has to
// stand at the very start.
TEST(ListenerPort, OnlyANonZeroSixteenBitNumberAfterThePrefix) {
  struct Case {
    std::string_view line;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"quillo: private listener 8080", 8080},  {"quillo: private listener +65535", 65535},
      {"quillo: private listener 00042", 42},   {"quillo: private listener 0", std::nullopt},
      {"quillo: private listener 70000", std::nullopt}, {"quillo: private listener 65536", std::nullopt},
      {"quillo: private listener -1", std::nullopt},    {"quillo: private listener 80 ", std::nullopt},
      {"quillo: private listener ++80", std::nullopt},  {"quillo: private listener ", std::nullopt},
      {"xquillo: private listener 80", std::nullopt},   {"quillo: private listener 8o", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(listener_port(c.line), c.port) << c.line;
}

TEST(Markers, WhisperLinesTurnOnTheirMarkers) {
  struct Case {
    std::string_view line;
    Markers expected;
  };
  // Whole marker sets are compared below, so a line that turned on a second marker besides the
  // expected one would fail too.
  Markers cpu, gpu, none, loaded;
  cpu.cpu_backend = true;
  gpu.gpu_backend = true;
  none.gpu_unavailable = true;
  loaded.model_loaded = true;
  // The spacing before the equals sign may vary. "use gpu = 1" turns nothing on; the GPU marker
  // comes from the line that names a backend. A load line counts only when its quoted name is
  // exactly the expected file: a directory in front or a suffix behind spoils it, extra closing
  // quotes do not, and a right name later in the line does not make up for a wrong first one.
  const Case cases[] = {
      {"whisper_init_with_params_no_state: use gpu = 0", cpu},
      {"whisper_init_with_params_no_state: use gpu    = 0", cpu},
      {"whisper_init_with_params_no_state: use gpu    = 1", {}},
      {"whisper_backend_init_gpu: using Vulkan backend", gpu},
      {"whisper_backend_init_gpu: using MTL backend", gpu},
      {"ggml_vulkan: Found 0 Vulkan devices:", none},
      {"whisper_backend_init_gpu: no GPU found", none},
      {"x: loading model from 'ggml-base.bin'", loaded},
      {"x: loading model from 'ggml-base.bin'''", loaded},
      {"x: loading model from 'ggml-base.bin.part'", {}},
      {"x: loading model from '/models/ggml-base.bin'", {}},
      {"x: loading model from 'other.bin' then loading model from 'ggml-base.bin'", {}},
  };
  for (const auto& c : cases) {
    // A fresh set for each line, since markers would otherwise carry over from the case before.
    Markers m;
    m.observe(c.line, "ggml-base.bin");
    EXPECT_EQ(m, c.expected) << c.line;
  }
}

// Both lines go into the same set. The first names another model and must leave it empty, even its
// CPU backend unrecorded, so all that is seen afterwards comes from the second line.
TEST(Markers, NemoLinesNeedTheModelPrefix) {
  Markers m;
  m.observe_nemo("[asr] model=other backend=CPU");
  EXPECT_EQ(m, Markers{});
  m.observe_nemo("[asr] model=parakeet-tdt-0.6b-v3.oss-align.q8_0 backend=MTL");
  EXPECT_TRUE(m.model_loaded && m.gpu_backend && !m.cpu_backend);
  // The backend's code comes before the model's, although the line names the model first.
  EXPECT_EQ(m.log_codes(), (std::vector<std::string_view>{"gpu_backend_observed", "expected_model_observed"}));
}

TEST(StderrReader, SecretsAreRedactedBeforeMatchingAndLongLinesSplit) {
  SharedMarkers markers;
  std::vector<std::string> logged;
  const auto secrets = auth::WorkerAuth::generate();
  // A file name that is the token itself: once redacted, the load line no longer matches it.
  StderrReading reading{secrets, &markers, secrets.token, false,
                        [&](std::string_view code) { logged.emplace_back(code); }};
  auto pipe = base::fs::open_pipe("stderr");
  ASSERT_TRUE(pipe.has_value());
  // The run of x fills one line to the limit exactly, so the listener text behind it begins the
  // next piece. With one x fewer the first piece would swallow the "q", and the prefix would no
  // longer match.
  const std::string long_line(kMaxStderrLine, 'x');
  const std::string text = "loading model from '" + secrets.token + "'\n" +
                           "quillo: private listener 70000\n" + "quillo: private listener 4711 \r\n" +
                           long_line + "quillo: private listener 4712\n" +
                           "whisper_init_with_params_no_state: use gpu = 0";  // no final line feed
  // All the text is written before anything reads, so it has to fit in the pipe's buffer.
  ASSERT_TRUE(process::write_to_child(pipe->write, text).has_value());
  // Dropping the write end lets the reader below meet the end of input; a pipe with an open writer
  // would keep it waiting for more.
  pipe->write = base::fs::File();
  read_stderr(pipe->read, reading, {});
  const auto seen = markers.snapshot();
  EXPECT_FALSE(seen.model_loaded);
  // The last line has no line feed and is still observed once the input ends.
  EXPECT_TRUE(seen.cpu_backend);
  // The rest of the over-long line came as a line of its own and was a listener line.
  EXPECT_EQ(seen.port, 4712);
  // Listener lines add no code to the log, and neither does the redacted load line.
  EXPECT_EQ(logged, std::vector<std::string>{"cpu_backend_observed"});
}

// The model id picks the rule, so {"ready":true} passes for the parakeet model and fails for
// "base". Types are strict: the string "true" and the number 1 are not the boolean. An unknown
// extra member is ignored, but a repeated "status" rejects the body even when both values agree.
TEST(ReadyBody, WhisperAndNemoReadinessTests) {
  struct Case {
    std::string_view model;
    std::string_view body;
    bool ready;
  } cases[] = {
      {"base", R"({"status":"ok","quillo_protocol":1,"warm":true})", true},
      {"base", R"({"status":"ok","quillo_protocol":1,"warm":true,"extra":0})", true},
      {"base", R"({"status":"ok","quillo_protocol":1.0,"warm":true})", false},
      {"base", R"({"status":"ok","quillo_protocol":2,"warm":true})", false},
      {"base", R"({"status":"ok","quillo_protocol":1,"warm":"true"})", false},
      {"base", R"({"status":"ok","quillo_protocol":1})", false},
      {"base", R"({"status":"OK","quillo_protocol":1,"warm":true})", false},
      {"base", R"({"ready":true})", false},
      {"base", R"({"status":"ok","status":"ok","quillo_protocol":1,"warm":true})", false},
      {"base", "not json", false},
      {"parakeet-tdt-0-6b-v3", R"({"ready":true})", true},
      {"parakeet-tdt-0-6b-v3", R"({"ready":1})", false},
      {"parakeet-tdt-0-6b-v3", R"([true])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(worker::ready_body(c.model, c.body), c.ready) << c.model << " " << c.body;
}

TEST(WorkerArguments, CommandLinesOfBothProgramsOnBothDevices) {
  catalog::ModelSpec whisper;
  whisper.id = "ivrit-turbo";
  whisper.file_name = "ggml-ivrit.bin";
  whisper.language = "he";
  catalog::ModelSpec nemo;
  nemo.id = "parakeet-tdt-0-6b-v3";
  nemo.file_name = "parakeet.gguf";
  using D = execution::Device;
  using V = std::vector<std::string>;
  // Port 0 lets the system choose a free port, which the worker then has to report itself. On the
  // CPU the thread count follows the parallelism up to a cap: 32 gives 16, 6 stays 6, and an
  // unknown 0 gives 4. On the GPU it is 1 even with 32.
  EXPECT_EQ(worker::arguments(whisper, D::cpu, 32),
            (V{"-m", "ggml-ivrit.bin", "-l", "he", "--host", "127.0.0.1", "--port", "0", "-t", "16", "--no-gpu"}));
  // Index 9 is the value after "-t"; an argument added before it would shift this check and the
  // next.
  EXPECT_EQ(worker::arguments(whisper, D::cpu, 0).at(9), "4");
  EXPECT_EQ(worker::arguments(whisper, D::cpu, 6).at(9), "6");
  EXPECT_EQ(worker::arguments(whisper, D::gpu, 32),
            (V{"-m", "ggml-ivrit.bin", "-l", "he", "--host", "127.0.0.1", "--port", "0", "-t", "1"}));
  EXPECT_EQ(worker::arguments(nemo, D::gpu, 8), (V{"serve", "--asr-model", "parakeet.gguf", "--host", "127.0.0.1",
                                                   "--port", "0", "--threads", "2", "--no-ui", "--backend", "metal"}));
  EXPECT_EQ(worker::arguments(nemo, D::cpu, 8).back(), "cpu");
}

}  // namespace
}  // namespace local_stt::managed

// Runs the built api-call program and checks what it prints.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "base/fs/atomic_file.h"
#include "base/testing/temp_dir.h"

namespace {

// The tool builds the application router, which may open the pipeline on the data folder of the
// environment: every run gets folders of this test program, never the user's own under HOME.
class PrivateFolders : public ::testing::Environment {
 public:
  // The folder exists only from here until TearDown, so root() must not be called from a static
  // initialiser: it would dereference an empty optional.
  void SetUp() override { root_.emplace("pz-api-call"); }
  void TearDown() override { root_.reset(); }
  static const std::filesystem::path& root() { return root_->path(); }

 private:
  static inline std::optional<base::testing::TempDir> root_;
};
// Runs during static initialisation, before main. GoogleTest owns the environment from then on, so
// nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kPrivateFolders =
    ::testing::AddGlobalTestEnvironment(new PrivateFolders);

struct Run {
  // Stays -1 when popen fails, a value no real exit code (0 to 255) can take.
  int exit_code = -1;
  std::string out;
};

// `args` is a shell word list; the environment given goes in front of the program.
Run api_call(const std::string& args, const std::string& env = "") {
  // Assignments in front of a command hold for that one run. `env` follows the two folders, so it
  // could override them. The shell splits `args`, so a caller must quote characters it would
  // interpret, such as `?`. Only standard output reaches the pipe.
  std::string cmd = "QUILLO_DATA_DIR='" + (PrivateFolders::root() / "data").string() + "' QUILLO_STATE_DIR='" +
                    (PrivateFolders::root() / "state").string() + "' " + env + " '" API_CALL_PROGRAM "' " + args;
  Run run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return run;
  // The count goes along with each append because a body may hold zero bytes, which would end a C
  // string early.
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  // Called after end of file: closing the pipe earlier could kill a child that is still writing.
  int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The header lines that follow an answer's own headers, in the order printed. Tests compare whole
// outputs, so one added, dropped or reordered header fails them. The text ends after the last
// header's newline; each test adds one more for the empty line.
const std::string kSecurity =
    "cache-control: no-store\n"
    "x-content-type-options: nosniff\n"
    "content-security-policy: default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
    "'self' data:; font-src 'self'; media-src 'self' blob:; connect-src 'self' blob:; object-src 'none'; base-uri "
    "'none'; form-action 'self'; frame-src 'self'; frame-ancestors 'self'\n"
    "x-frame-options: SAMEORIGIN\n"
    "referrer-policy: no-referrer\n"
    "permissions-policy: microphone=(self), camera=(), geolocation=()\n";

// No newline follows the closing brace: the tool adds nothing after the body.
TEST(ApiCall, HealthPrintsStatusHeadersAndExactBody) {
  auto run = api_call("GET /api/v1/health");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "200\ncontent-type: application/json\n" + kSecurity +
                         "\n{\"service\":\"vantel-quillo-api\",\"status\":\"ok\",\"version\":\"0.1.0\"}");
}

// The inner quotes keep the shell from treating `?` as a pattern. The tool cuts the target there,
// so the route matches on the path alone. The output stops at the empty line, as HEAD has no body.
TEST(ApiCall, HeadIsAnsweredByTheHealthHandler) {
  auto run = api_call("HEAD '/api/v1/health?x=1'");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "200\ncontent-type: application/json\n" + kSecurity + "\n");
}

// The exit code is 0 even for 405 and 404, since it tells whether an answer was produced, not what
// its status was.
TEST(ApiCall, PostToHealthIs405AndUnmatchedGetIs404) {
  auto post = api_call("--data '{}' POST /api/v1/health");
  EXPECT_EQ(post.exit_code, 0);
  EXPECT_EQ(post.out, "405\nallow: GET,HEAD\n" + kSecurity + "\n");
  auto missing = api_call("GET /api/v1/no-such-route");
  EXPECT_EQ(missing.exit_code, 0);
  EXPECT_EQ(missing.out, "404\n" + kSecurity + "\n");
}

// OPTIONS gets the same 405 as any other method the route lacks. Comparing the whole output also
// proves that no access-control header was added.
TEST(ApiCall, OptionsWithOriginGetsNoCorsHeaders) {
  auto run = api_call("-H 'Origin: https://example.invalid' -H 'Access-Control-Request-Method: GET' "
                      "OPTIONS /api/v1/health");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "405\nallow: GET,HEAD\n" + kSecurity + "\n");
}

// A bad variable does not stop the router from being built: the request itself is answered with
// 400, and without the kSecurity headers.
TEST(ApiCall, BadLimitVariableIsAnsweredOnHealthToo) {
  auto run = api_call("GET /api/v1/health", "QUILLO_WORK_CONCURRENCY=0");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            "400\ncontent-type: application/json\n\n"
            R"({"api_version":"1","error":{"code":"invalid_request","message":"QUILLO_WORK_CONCURRENCY must be a positive integer.","retryable":false}})");
}

// Each call is a process of its own, so the recording reaches the later calls only through the
// data folder they share.
TEST(ApiCall, StreamedAudioIsPrintedWholeAndHeadPrintsItsHeadersOnly) {
  const std::string id = "5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
  std::string audio(10'000, '\0');  // more than two 4 KiB chunks, with every byte value
  // 31 is odd, so the values repeat only after 256 bytes and each run of 256 holds every value
  // once: 0, 31, 62 and so on, with index 9 giving 279 - 256 = 23.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 31 % 256);
  const std::string metadata = R"({"api_version":"1","data":{"id":")" + id +
                               R"(","created_at_ms":1700000000000,"mime_type":"audio/wav","byte_length":10000,)"
                               R"("duration_ms":1234,"input_language":"en","capture_state":"complete"}})";
  // The line break before each `--b0` belongs to the delimiter, not to the part, so the audio part
  // is exactly the 10000 bytes the metadata declares.
  const std::string body = "--b0\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + metadata +
                           "\r\n--b0\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\n" + audio +
                           "\r\n--b0--\r\n";
  base::testing::TempDir dir;
  // The body travels in a file because a command-line argument cannot carry zero bytes.
  ASSERT_TRUE(base::fs::write_file_atomically(dir / "body", body).has_value());
  auto created = api_call("-H 'content-type: multipart/form-data; boundary=b0' --data-file '" +
                          (dir / "body").string() + "' POST /api/v1/recordings");
  ASSERT_EQ(created.exit_code, 0);
  ASSERT_TRUE(created.out.starts_with("201\n")) << created.out;

  const std::string head = "200\ncontent-type: audio/wav\ncontent-length: 10000\n" + kSecurity + "\n";
  auto download = api_call("GET /api/v1/recordings/" + id + "/audio");
  EXPECT_EQ(download.exit_code, 0);
  EXPECT_EQ(download.out.size(), head.size() + audio.size());
  // Compared inside EXPECT_TRUE so that a failure does not print the binary bodies.
  EXPECT_TRUE(download.out == head + audio) << "headers and every byte of the audio, unchanged";
  // HEAD keeps content-length at 10000 although no body follows.
  auto only_head = api_call("HEAD /api/v1/recordings/" + id + "/audio");
  EXPECT_EQ(only_head.exit_code, 0);
  EXPECT_EQ(only_head.out, head);
}

// In order: a missing PATH, a repeated body option and a header without a colon. All are refused
// before the router is built.
TEST(ApiCall, UsageErrorsExitTwo) {
  EXPECT_EQ(api_call("GET").exit_code, 2);
  EXPECT_EQ(api_call("--data a --data b GET /api/v1/health").exit_code, 2);
  EXPECT_EQ(api_call("-H nocolon GET /api/v1/health").exit_code, 2);
}

}  // namespace

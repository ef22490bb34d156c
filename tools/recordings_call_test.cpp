// The recording routes as the application serves them: each request is one run of the api-call
// tool, which builds the application router from the environment and opens the process-wide
// pipeline on the data folder named there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "apps/api/recordings/test_support.h"
#include "apps/api/transcription/envelope.h"
#include "base/testing/temp_dir.h"

// Takes one recording through upload, read, download and delete, with a new process for each
// request. The fixture's `call` starts the tool, waits for it and turns its printed output into an
// Answer. Nothing but the data folder under `dir_` carries state from one call to the next, so the
// order of requests matters. A run that cannot start or fails yields status 0, which matches no
// expected status.
extern char** environ;

namespace recordings {
namespace {

using namespace recordings::testing;

// A header name that occurs twice keeps its last value.
struct Answer {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

class RecordingsThroughApiCall : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = API_CALL_PROGRAM;  // the built tool, named by the build
    // If this fails, GoogleTest skips the test body.
    ASSERT_TRUE(stdfs::exists(tool_)) << tool_;
  }

  // Runs api-call with the arguments; its output goes to a file that is then parsed.
  Answer call(std::vector<std::string> args) {
    // Every call reuses this file and truncates it, so calls must not overlap.
    auto out = dir_ / "out";
    // This is the child's entire environment; variables set for the test runner do not reach the
    // tool.
    std::vector<std::string> env = {"QUILLO_DATA_DIR=" + (dir_ / "data").string(), "HOME=" + dir_.path().string(),
                                    "PATH=/usr/bin:/bin"};
    args.insert(args.begin(), tool_.string());
    // These arrays point into the strings of `args` and `env`, so neither vector may change before
    // the spawn returns. A null pointer ends each array.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected; error messages still appear in the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno.
    int rc = posix_spawn(&pid, tool_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Answer answer;
    if (rc != 0) return answer;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return answer;
    // An unreadable file becomes empty text, which has no empty line and so also ends as status 0.
    auto text = base::fs::read_file(out).value_or("");
    // "status\n" then "name: value\n" per header, an empty line, and the body.
    auto head_end = text.find("\n\n");
    if (head_end == std::string::npos) return answer;
    // The first empty line ends the head, so later ones stay in the body. The head lacks its final
    // newline: "204\n\n" gives the head "204" and an empty body.
    std::string_view head(text.data(), head_end);
    answer.body = text.substr(head_end + 2);
    answer.status = std::atoi(std::string(head.substr(0, head.find('\n'))).c_str());
    // Each pass first drops a line, beginning with the status. From "200\na: b\nc: d" the passes
    // store a, then c; no newline is left after that, so the loop ends with the last header
    // already stored.
    while (head.find('\n') != std::string_view::npos) {
      head.remove_prefix(head.find('\n') + 1);
      auto line = head.substr(0, head.find('\n'));
      auto colon = line.find(": ");
      if (colon != std::string_view::npos) answer.headers[std::string(line.substr(0, colon))] = line.substr(colon + 2);
    }
    return answer;
  }

  stdfs::path tool_;
  base::testing::TempDir dir_;
};

TEST_F(RecordingsThroughApiCall, UploadReadDownloadAndDeleteThroughTheApplicationRouter) {
  // The declared length must match the 70,000 bytes of audio built below.
  auto m = metadata(70'000);
  m.mime_type = "audio/wav";
  auto audio = pattern(70'000);
  auto body = "--b0\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + transcription::envelope_text(m) +
              "\r\n--b0\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\n" + audio + "\r\n--b0--\r\n";
  ASSERT_TRUE(base::fs::write_file_atomically(dir_ / "body", body).has_value());
  const auto path = "/api/v1/recordings/" + m.id.to_string();

  auto created = call({"-H", "content-type: multipart/form-data; boundary=b0", "--data-file", (dir_ / "body").string(),
                       "POST", "/api/v1/recordings"});
  ASSERT_EQ(created.status, 201) << created.body;
  // The expected text comes from the same serialiser, with the audio state now saved on the
  // self-hosted server.
  auto record = transcription::envelope_text(transcription::Recording{
      m, transcription::StorageLocation::self_hosted_server, transcription::audio_state::Saved{}});
  EXPECT_EQ(created.body, record);

  auto got = call({"GET", path});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, record);

  auto download = call({"GET", path + "/audio"});
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.headers["content-type"], "audio/wav");
  EXPECT_EQ(download.headers["content-length"], "70000");
  EXPECT_TRUE(download.body == audio) << "the downloaded bytes differ from the upload";

  // Deleting removes the audio but keeps the record: reading it still gives 200 with the state
  // "deleted", while its audio answers 409, not 404.
  EXPECT_EQ(call({"DELETE", path}).status, 204);
  auto deleted = call({"GET", path});
  EXPECT_EQ(deleted.status, 200);
  EXPECT_NE(deleted.body.find(R"("audio":{"state":"deleted"})"), std::string::npos) << deleted.body;
  EXPECT_EQ(call({"GET", path + "/audio"}).status, 409);
}

}  // namespace
}  // namespace recordings

/*
 * Checks the private file helpers against a real temporary directory: which error callers see,
 * which modes new and existing files get, what reaches the log, and what a reader finds after a
 * writer was killed. The log tests install a scoped sink that collects lines while one operation
 * runs. The kill test forks real processes, because only a process that dies in the middle of a
 * write can show that replacement is atomic.
 */
#include "apps/api/private_files/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "apps/api/transcription/recording.h"
#include "base/fs/folder.h"
#include "base/fs/status.h"
#include "base/log/log.h"
#include "base/result.h"
#include "base/testing/temp_dir.h"

namespace private_files {
namespace {

// dir_ refers to a path inside tmp_, so tmp_ must stay declared before it.
class PrivateFilesTest : public ::testing::Test {
 protected:
  base::testing::TempDir tmp_;
  const std::filesystem::path& dir_ = tmp_.path();
};


// Compares every part of the error, so a failure that leaked its cause into the message or carried
// a retry delay would be caught.
void expect_storage_error(const transcription::ApiError& e) {
  EXPECT_EQ(e.code, transcription::ErrorCode::storage_failed);
  EXPECT_EQ(e.message,
            "Storage operation failed; check free space and data-directory permissions. Retained audio is not removed.");
  EXPECT_TRUE(e.retryable);
  EXPECT_FALSE(e.retry_after_ms.has_value());
}

TEST_F(PrivateFilesTest, ReadJsonFailuresAreAllTheStorageError) {
  ASSERT_TRUE(write_bytes(dir_ / "empty.json", "").has_value());
  ASSERT_TRUE(write_bytes(dir_ / "extra.json", R"({"state":"saved","x":1})").has_value());
  // Three different failures: no file, a file with no JSON in it, and valid JSON with a member "x"
  // that the strict parse does not accept.
  for (auto name : {"missing.json", "empty.json", "extra.json"}) {
    auto r = read_json<transcription::AudioState>(dir_ / name);
    ASSERT_FALSE(r.has_value()) << name;
    expect_storage_error(r.error());
  }
  ASSERT_TRUE(write_json(dir_ / "ok.json", transcription::AudioState{transcription::audio_state::Saved{}}).has_value());
  EXPECT_EQ(base::fs::read_file(dir_ / "ok.json").value(), R"({"state":"saved"})");
  EXPECT_TRUE(read_json<transcription::AudioState>(dir_ / "ok.json").has_value());
}

TEST_F(PrivateFilesTest, PrivateFileKeepsAnExistingModeAndCreatesNewOnes0600) {
  auto existing = dir_ / "existing";
  ASSERT_TRUE(write_bytes(existing, "old").has_value());
  // The file was created 0600, so it is widened first; otherwise a kept mode and a reset mode
  // would look the same.
  ASSERT_TRUE(base::fs::File::open(existing, O_WRONLY).value().set_mode(0644).has_value());
  ASSERT_TRUE(private_file(existing).has_value());
  auto st = base::fs::file_status(existing).value();
  EXPECT_EQ(st.mode, 0644u);
  // The three old bytes are gone: opening truncates the file although its mode is left alone.
  EXPECT_EQ(st.size, 0u);
  ASSERT_TRUE(private_file(dir_ / "new").has_value());
  EXPECT_EQ(base::fs::file_status(dir_ / "new").value().mode, 0600u);
  // The path names a regular file, so no folder can be made there.
  expect_storage_error(private_dir(existing).error());
}

// The answer says nothing of the cause, so the log must: the call, the path and the errno.
TEST_F(PrivateFilesTest, EveryDroppedCauseIsLoggedWithCallPathAndErrno) {
  ASSERT_TRUE(write_bytes(dir_ / "file", "x").has_value());
  ASSERT_TRUE(write_bytes(dir_ / "bad.json", "{").has_value());
  struct Case {
    const char* what;
    std::function<Result<void>()> run;
    std::string line;
  };
  const std::string file = (dir_ / "file").string();
  // Each case fails in a different call. The expected text for the write stops at "x." because the
  // file being opened is a temporary one whose full name the test does not fix.
  for (const auto& c : {
           Case{"folder over a file", [&] { return private_dir(dir_ / "file" / "sub"); },
                "mkdir " + file + "/sub: Not a directory (errno 20)"},
           Case{"rename of nothing", [&] { return replace_file(dir_ / "missing", dir_ / "x"); },
                "rename " + (dir_ / "missing").string() + ": No such file or directory (errno 2)"},
           Case{"write below a file", [&] { return write_bytes(dir_ / "file" / "x.json", "{}"); },
                "open " + file + "/x."},
           Case{"unparsable document",
                [&]() -> Result<void> { TRY(read_json<transcription::AudioState>(dir_ / "bad.json")); return {}; },
                "cannot parse " + (dir_ / "bad.json").string()},
       }) {
    std::vector<std::string> lines;
    // The sink lives for one pass of the loop, so each case sees only its own lines.
    base::log::ScopedSink sink([&](base::log::Level, std::string_view line) { lines.emplace_back(line); });
    auto r = c.run();
    ASSERT_FALSE(r.has_value()) << c.what;
    expect_storage_error(r.error());
    // Exactly one line: the cause must be neither lost nor logged again on its way up.
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << c.what << ": " << lines[0];
  }
  // A document that is simply absent is an ordinary answer for optional documents: nothing logged.
  std::vector<std::string> lines;
  base::log::ScopedSink sink([&](base::log::Level, std::string_view line) { lines.emplace_back(line); });
  EXPECT_FALSE(read_json<transcription::AudioState>(dir_ / "missing.json").has_value());
  EXPECT_TRUE(lines.empty());
}

// A child rewrites one document in a loop and is killed at random moments: the target always
// parses as one of the two versions, and no temporary file is left where readers look.
TEST_F(PrivateFilesTest, KilledWritersLeaveTheOldOrTheNewDocument) {
  const auto target = dir_ / "recording.json";
  // The two versions differ greatly in length, one a few dozen bytes and the other over 60,000, so
  // a mixed or cut document could match neither.
  const std::string a = base::json::to_text(transcription::AudioState{transcription::audio_state::Uploading{1}});
  const std::string b(60000, 'x');  // a long string value makes the write span several pages
  const std::string long_doc = R"({"state":"uploading","received_bytes":2,"pad":")" + b + "\"}";
  ASSERT_TRUE(write_bytes(target, a).has_value());
  // The seed is fixed, so the delays are the same on each run; the exact point of the kill still
  // depends on scheduling.
  std::mt19937 rng(42);
  for (int round = 0; round < 1000; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop, so it cannot run on into the parent's checks. It begins
      // with long_doc, since i = 0 is even.
      for (int i = 0;; ++i) (void)write_bytes(target, (i % 2) ? a : long_doc);
    }
    // Up to 400 microseconds, so some kills may land before the child's first write and others
    // during a later one.
    std::uniform_int_distribution<int> delay_us(0, 400);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure it is gone before the file is read, so what is read is what
    // the kill left behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto content = base::fs::read_file(target);
    ASSERT_TRUE(content.has_value());
    // Compares raw bytes, which is stricter than parsing: the content must be one whole version.
    ASSERT_TRUE(*content == a || *content == long_doc) << "round " << round << " size " << content->size();
  }
  // Killed writers may leave their temporary files behind, but never under the target's name.
  const auto entries = base::fs::list_dir(dir_).value();
  for (const auto& e : entries) {
    const auto& name = e.name;
    EXPECT_TRUE(name == "recording.json" || name.ends_with(".tmp")) << name;
  }
}

}  // namespace
}  // namespace private_files

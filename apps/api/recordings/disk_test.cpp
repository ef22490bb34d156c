/*
 * Checks the file helpers beneath the recording store: reading and writing JSON documents,
 * creating private files and folders, and replacing a document so that a killed writer can't leave
 * half of it. Each test works in its own temporary directory, and the failures tested here have to
 * surface as one and the same retryable storage error.
 */
#include "apps/api/recordings/disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "apps/api/transcription/recording.h"
#include "base/testing/temp_dir.h"

namespace recordings::disk {
namespace {

namespace stdfs = std::filesystem;

class DiskTest : public ::testing::Test {
 protected:
  base::testing::TempDir temp_;
  // Initialized from `temp_`, so it must stay declared after it.
  const stdfs::path dir_ = temp_.path();
};

void expect_storage_error(const transcription::ApiError& e) {
  EXPECT_EQ(e.code, transcription::ErrorCode::storage_failed);
  EXPECT_EQ(e.message,
            "Storage operation failed; check free space and data-directory permissions. Retained audio is not removed.");
  EXPECT_TRUE(e.retryable);
  EXPECT_FALSE(e.retry_after_ms.has_value());
}

TEST_F(DiskTest, ReadJsonFailuresAreAllTheStorageError) {
  ASSERT_TRUE(write_bytes(dir_ / "empty.json", "").has_value());
  // Valid JSON with a correct state, but the extra member "x" makes the read fail: unknown members
  // are refused, not skipped.
  ASSERT_TRUE(write_bytes(dir_ / "extra.json", R"({"state":"saved","x":1})").has_value());
  for (auto name : {"missing.json", "empty.json", "extra.json"}) {
    auto r = read_json<transcription::AudioState>(dir_ / name);
    ASSERT_FALSE(r.has_value()) << name;
    expect_storage_error(r.error());
  }
  ASSERT_TRUE(write_json(dir_ / "ok.json", transcription::AudioState{transcription::audio_state::Saved{}}).has_value());
  EXPECT_EQ(base::fs::read_file(dir_ / "ok.json").value(), R"({"state":"saved"})");
  EXPECT_TRUE(read_json<transcription::AudioState>(dir_ / "ok.json").has_value());
}

TEST_F(DiskTest, PrivateFileKeepsAnExistingModeAndCreatesNewOnes0600) {
  auto existing = dir_ / "existing";
  ASSERT_TRUE(write_bytes(existing, "old").has_value());
  ::chmod(existing.c_str(), 0644);
  // Opening an existing file empties it but leaves its mode alone; 0600 applies to files the call
  // creates.
  ASSERT_TRUE(private_file(existing).has_value());
  struct stat st{};
  ::stat(existing.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_TRUE(private_file(dir_ / "new").has_value());
  ::stat((dir_ / "new").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A regular file already has this name, so no directory can be made there.
  expect_storage_error(private_dir(existing).error());
}

// A child rewrites one document in a loop and is killed at random moments: the target always
// parses as one of the two versions, and no temporary file is left where readers look.
TEST_F(DiskTest, KilledWritersLeaveTheOldOrTheNewDocument) {
  const auto target = dir_ / "recording.json";
  const std::string a = base::json::to_text(transcription::AudioState{transcription::audio_state::Uploading{1}});
  const std::string b(60000, 'x');  // a long string value makes the write span several pages
  const std::string long_doc = R"({"state":"uploading","received_bytes":2,"pad":")" + b + "\"}";
  // The target exists before the first fork, so a child killed before it finishes a single write
  // still leaves a document to read.
  ASSERT_TRUE(write_bytes(target, a).has_value());
  // The fixed seed repeats the same delays on each run, though the moment a kill lands still
  // depends on scheduling.
  std::mt19937 rng(42);
  for (int round = 0; round < 1000; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The loop has no exit, so the child can't fall through into the parent's checks; the kill
      // is what ends it.
      for (int i = 0;; ++i) (void)write_bytes(target, (i % 2) ? a : long_doc);
    }
    std::uniform_int_distribution<int> delay_us(0, 400);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    // The child is waited for before the target is read, so no writer is still running during the
    // check and no zombies pile up over 1000 rounds.
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto content = base::fs::read_file(target);
    ASSERT_TRUE(content.has_value());
    ASSERT_TRUE(*content == a || *content == long_doc) << "round " << round << " size " << content->size();
  }
  // Killed writers may leave their temporary files behind, but never under the target's name.
  for (auto& e : stdfs::directory_iterator(dir_)) {
    auto name = e.path().filename().string();
    EXPECT_TRUE(name == "recording.json" || name.ends_with(".tmp")) << name;
  }
}

}  // namespace
}  // namespace recordings::disk

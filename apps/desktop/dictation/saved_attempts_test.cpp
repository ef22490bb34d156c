/*
 * Checks the `saved_attempts` command through its registered handler, against the job store of the
 * fixture's application. The tests save recordings and submit jobs through the pipeline, then
 * compare the JSON answer with the ids they kept. The clock is moved on after each submission,
 * because the expected history depends on creation order.
 */
#include "apps/desktop/dictation/saved_attempts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/desktop/app/testing/shell_fixture.h"

namespace shell {
namespace {

using Json = base::json::Value;

class SavedAttemptsTest : public ShellFixture {
 protected:
  void SetUp() override {
    keep_jobs_unanswered();
    ShellFixture::SetUp();
    ops_ = saved_attempts_operations(app_);
  }
  Answer call(std::string label = "main") {
    // The page is the main one whatever the label, so a refusal in these tests comes from the
    // window label alone.
    security::Caller caller{std::move(label), [] { return std::optional<std::string>(std::string(kMainPage)); }};
    // `at` throws if the command is not registered under this name, so the tests cover the
    // registration too.
    return ops_.at("saved_attempts")(caller, Json::object());
  }
  std::shared_ptr<jobs::runtime::Pipeline> pipeline() {
    auto opened = app_->service->pipeline();
    EXPECT_TRUE(opened.has_value());
    return *opened;
  }
  base::Uuid submit(const base::Uuid& recording) {
    auto job = pipeline()->jobs()->submit(jobs::testing::request_for(recording));
    EXPECT_TRUE(job.has_value()) << job.error().message;
    clock_->advance(std::chrono::milliseconds(5));  // listing order is creation order
    return job->id;
  }

  Operations ops_;
};

// With no jobs the answer is a successful empty array, not an error; the second call differs only
// in its window label.
TEST_F(SavedAttemptsTest, NoJobsIsAnEmptyListAndOnlyTheMainWindowMayAsk) {
  EXPECT_EQ(call(), Json::array());
  EXPECT_EQ(call("overlay"), std::unexpected(std::string("Untrusted document.")));
}

// One object per recording in ascending id order; a recording's last job is `job` with its request,
// the earlier ones its history in creation order.
TEST_F(SavedAttemptsTest, LastJobOfEachRecordingWithItsHistory) {
  std::vector<base::Uuid> recordings;
  for (int i = 0; i < 3; ++i) recordings.push_back(jobs::testing::save_recording(*pipeline()->recordings(), dir_.path()));
  std::vector<base::Uuid> first_jobs;
  for (int round = 0; round < 3; ++round) first_jobs.push_back(submit(recordings[0]));
  const auto lone = submit(recordings[1]);
  // The third recording has no job and is not listed.

  auto answer = call();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Asserted rather than expected, since the lines below index both entries.
  ASSERT_EQ(answer->size(), 2u);
  std::vector<std::string> expected_ids{recordings[0].to_string(), recordings[1].to_string()};
  // The order in which recordings were saved need not be the order of their ids, so the expected
  // ids are sorted, and the loop below tells the entries apart by id instead of position.
  std::ranges::sort(expected_ids);
  EXPECT_EQ((*answer)[0]["id"], expected_ids[0]);
  EXPECT_EQ((*answer)[1]["id"], expected_ids[1]);

  for (const auto& entry : *answer) {
    const auto& job = entry["job"];
    EXPECT_EQ(entry["request"], job["request"]);
    EXPECT_EQ(job["request"]["recording_id"], entry["id"]);
    if (entry["id"] == recordings[0].to_string()) {
      EXPECT_EQ(job["id"], first_jobs[2].to_string());
      ASSERT_EQ(entry["history"].size(), 2u);
      EXPECT_EQ(entry["history"][0]["id"], first_jobs[0].to_string());
      EXPECT_EQ(entry["history"][1]["id"], first_jobs[1].to_string());
    } else {
      EXPECT_EQ(job["id"], lone.to_string());
      EXPECT_EQ(entry["history"], Json::array());
    }
  }
}

}  // namespace
}  // namespace shell

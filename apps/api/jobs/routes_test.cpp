/*
 * Exercises the routes against a real pipeline in a temporary folder, with the provider, the clock
 * and the executor replaced by test doubles. Posted work waits until a test runs the executor, so
 * a job can be examined while it is still queued. Only the first test starts the worker; in the
 * others a wake-up does nothing and submitted jobs stay unfinished, which the refusal and
 * cancellation checks rely on.
 */
#include "apps/api/jobs/routes.h"

#include <gtest/gtest.h>

#include "apps/api/http/answer.h"
#include "apps/api/http/testing/requests.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/providers/provider_fake.h"
#include "base/testing/manual_executor.h"
#include "base/testing/temp_dir.h"

namespace jobs {
namespace {

using providers::ProviderFake;

// The job routes over one pipeline, as the application serves them, driven request by request.
// Recordings are saved through the recording store directly. The pipeline's worker runs on a
// manual executor that the test runs until idle.
class JobRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.path() / "scratch");
    // Without a mode service, a succeeded job ends with its raw transcript and no text mode is
    // started. The cadence clock serves only the storage budget's re-measurement, so it need not
    // be the fake one.
    runtime::Options options{.clock = clock, .cadence = base::system_clock(), .mode_service = {}};
    // Passes, provider calls and deadlines share one executor, so they run in turn when the test
    // runs it.
    options.worker = executor;
    options.attempts = executor;
    auto p = runtime::Pipeline::open_shared(dir.path() / "data", {provider}, dir.path() / "state/modes", {}, 1 << 20,
                                            std::move(options));
    ASSERT_TRUE(p.has_value());
    pipeline = *p;
    router = routes(pipeline);
  }
  void TearDown() override {
    // A finished worker pass leaves a timed wake-up that holds a bare pointer to the pipeline, so
    // the executor is stopped before the pipeline can go.
    executor->request_stop();
    // The router's handlers share ownership, so this drops only the fixture's reference; the
    // pipeline closes once `router`, declared last and so destroyed first, is gone.
    pipeline.reset();
  }

  http::Response call(std::string method, std::string path, std::string body = "") {
    return http::testing::send(router, std::move(method), std::move(path), std::move(body));
  }

  std::string submission(const transcription::TranscriptionRequest& r) {
    return transcription::envelope_text(r);
  }

  // Fits enveloped answers only: the history deletion answers with a bare object that has no
  // "data".
  base::json::Value data_of(const http::Response& response) { return base::json::Value::parse(response.body)["data"]; }

  base::testing::TempDir dir;
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  // Built from `clock`, so it must be declared after it.
  std::shared_ptr<base::testing::ManualExecutor> executor = std::make_shared<base::testing::ManualExecutor>(clock);
  std::shared_ptr<ProviderFake> provider = std::make_shared<ProviderFake>();
  std::shared_ptr<runtime::Pipeline> pipeline;
  http::Router router;
};

TEST_F(JobRoutesTest, SubmitPollAndDeleteHistory) {
  // The first pass is queued here but does not run yet. The wake-up of the submission folds into
  // it, and the job is still found because the pass lists jobs only when it runs.
  pipeline->start_worker();
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto request = jobs::testing::request_for(recording);

  auto created = call("POST", "/api/v1/transcriptions", submission(request));
  ASSERT_EQ(created.status, 202) << created.body;
  auto id = data_of(created)["id"].get<std::string>();
  // The repeat must not create a second job: one provider call and one deleted job are expected
  // further down.
  auto again = call("POST", "/api/v1/transcriptions", submission(request));
  EXPECT_EQ(again.status, 202);
  EXPECT_EQ(data_of(again)["id"], id);
  auto changed = request;
  changed.options.selection.model = "another-model";
  auto conflict = call("POST", "/api/v1/transcriptions", submission(changed));
  EXPECT_EQ(conflict.status, 409);

  // The worker's pass, woken by the submission, transcribes the job and stores its measurement.
  executor->run_until_idle();
  auto read = call("GET", "/api/v1/jobs/" + id);
  ASSERT_EQ(read.status, 200);
  auto done = data_of(read);
  EXPECT_EQ(done["status"]["state"], "succeeded");
  EXPECT_EQ(done["status"]["result"]["transcript"]["raw_text"], "words of " + recording.to_string());
  EXPECT_EQ(provider->calls(), 1);

  auto measured = call("GET", "/api/v1/statistics/latency");
  ASSERT_EQ(measured.status, 200);
  auto records = data_of(measured)["records"];
  ASSERT_EQ(records.size(), 1u) << measured.body;
  EXPECT_EQ(records[0]["attempt_id"], id);
  // Attempts count from one: the job had started 0 attempts, so its first is recorded as 0 + 1.
  EXPECT_EQ(records[0]["provider_attempt"], 1);
  EXPECT_EQ(records[0]["outcome"], "succeeded");

  auto deleted = call("DELETE", "/api/v1/history");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"deleted_jobs":1,"deleted_recordings":1})");
  EXPECT_EQ(call("GET", "/api/v1/jobs/" + id).status, 404);
  // Deleting an empty history is no error; it reports zero for both counts.
  EXPECT_EQ(call("DELETE", "/api/v1/history").body, R"({"deleted_jobs":0,"deleted_recordings":0})");
  EXPECT_EQ(call("GET", "/api/v1/statistics/latency").body, R"({"api_version":"1","data":{"records":[]}})");
}

TEST_F(JobRoutesTest, HistoryDeletionRefusesWhileAJobIsUnfinishedAndChangesNothing) {
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto created = call("POST", "/api/v1/transcriptions", submission(jobs::testing::request_for(recording)));
  ASSERT_EQ(created.status, 202);
  auto refused = call("DELETE", "/api/v1/history");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.headers.get("retry-after"), "30");
  EXPECT_NE(refused.body.find("Wait for transcription to finish before deleting history."), std::string::npos);
  EXPECT_EQ(call("GET", "/api/v1/jobs/" + data_of(created)["id"].get<std::string>()).status, 200);
  EXPECT_TRUE(pipeline->recordings()->audio(recording).has_value());
}

TEST_F(JobRoutesTest, HistoryDeletionRefusesWhileAnUploadHoldsTheStore) {
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  // Kept in a named variable so that the hold lasts through the request. No job is submitted, so
  // an unfinished job cannot be the cause of the refusal.
  auto upload = pipeline->recordings()->try_maintenance();  // stands in for an upload in progress
  ASSERT_TRUE(upload.has_value());
  auto refused = call("DELETE", "/api/v1/history");
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.body.find("An upload is active; retry history deletion later."), std::string::npos);
  EXPECT_TRUE(pipeline->recordings()->audio(recording).has_value());
}

TEST_F(JobRoutesTest, RequestRefusals) {
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto good = submission(jobs::testing::request_for(recording));
  auto v2 = good;
  // The quotes are part of the search, so a digit 1 inside an ID is not mistaken for the version.
  v2.replace(v2.find(R"("1")"), 3, R"("2")");
  auto extra = good;
  // An unknown field is refused rather than ignored.
  extra.insert(extra.find(R"("recording_id")"), R"("extra":1,)");
  for (const auto& body : {v2, extra, std::string("not json")}) {
    auto answer = call("POST", "/api/v1/transcriptions", body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_NE(answer.body.find("Expected a version-one transcription request."), std::string::npos);
  }
  // The body is well formed but names a recording that was never saved, so the answer is 404 and
  // not 400.
  EXPECT_EQ(call("POST", "/api/v1/transcriptions",
                 submission(jobs::testing::request_for(base::Uuid::v4()))).status, 404);
  auto bad_id = call("GET", "/api/v1/jobs/not-a-uuid");
  EXPECT_EQ(bad_id.status, 400);
  EXPECT_NE(bad_id.body.find("Job ID must be a UUID."), std::string::npos);
  EXPECT_EQ(call("GET", "/api/v1/jobs/" + base::Uuid::v4().to_string()).status, 404);
}

TEST_F(JobRoutesTest, CancelRetriesFailsAQueuedJobAndRepeatsTheSameAnswer) {
  auto recording = jobs::testing::save_recording(*pipeline->recordings(), dir.path() / "scratch");
  auto id = data_of(call("POST", "/api/v1/transcriptions", submission(jobs::testing::request_for(recording))))["id"]
                .get<std::string>();
  // No attempt has started, so the cancellation settles the job at once, without a worker pass.
  auto first = call("POST", "/api/v1/jobs/" + id + "/cancel-retries");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(data_of(first)["status"]["error"]["message"], "Transcription retry canceled; saved audio is retained.");
  // Comparing whole bodies shows that a second cancellation leaves the stored job as it was.
  auto second = call("POST", "/api/v1/jobs/" + id + "/cancel-retries");
  EXPECT_EQ(second.body, first.body);
  // A job canceled before its first attempt leaves no latency record.
  EXPECT_EQ(call("GET", "/api/v1/statistics/latency").body, R"({"api_version":"1","data":{"records":[]}})");
}

}  // namespace
}  // namespace jobs

// Job cleanup end to end in one process: a recording transcribed by the speech stand-in, then
// cleaned through the application's router by the cloud text client against the text stand-in.
#include <gtest/gtest.h>

#include "apps/api/text_road_fixture.h"

namespace {

using cleanup::testing::TextServices;
using transcription::ProviderId;

// Every start sends this one selection; the first test expects its model back in the finished
// cleanup.
const char* kCleanupBody =
    R"({"api_version":"1","data":{"provider":"openrouter","model":"anthropic/claude-haiku-4.5"}})";

using http::testing::data_of;
using http::testing::send;

class CleanupRoad : public api::testing::TextRoad {
 protected:
  // A job whose transcript the speech stand-in gave: "So it works".
  std::string transcribed() { return TextRoad::transcribed(mp3_recording()); }

  http::Response start(const std::string& id) {
    return send(*router_, "POST", "/api/v1/jobs/" + id + "/cleanup", kCleanupBody);
  }
  base::json::Value cleanup_of(const std::string& id) {
    return data_of(send(*router_, "GET", "/api/v1/jobs/" + id))["status"]["result"]["cleanup"];
  }
  // Waits for any state but "pending". "off" would end the wait too, so this belongs after a
  // `start` that was accepted.
  base::json::Value cleaned(const std::string& id) {
    return wait(id, [](const base::json::Value& j) {
      return j["status"]["result"]["cleanup"]["state"] != "pending";
    })["status"]["result"]["cleanup"];
  }
  // The held answer is a valid cleanup of "so it works", so a cleanup succeeds once its stall is
  // released.
  std::shared_ptr<base::testing::Stall> stall_next_answer() {
    return TextRoad::stall_next_answer(R"({"spans":["So it works."]})");
  }
};

TEST_F(CleanupRoad, StartAnswersPendingAndTheJobLaterHoldsTheCleanedText) {
  const auto id = transcribed();
  // Queued before the start, because the cleanup goes on after the 202 and may ask for its answer
  // at any moment.
  text_.queue(ProviderId::openrouter, TextServices::success(ProviderId::openrouter, R"({"spans":["So it works."]})"));
  auto answer = start(id);
  EXPECT_EQ(answer.status, 202) << answer.body;
  EXPECT_EQ(data_of(answer)["status"]["result"]["cleanup"]["state"], "pending");

  auto done = cleaned(id);
  EXPECT_EQ(done["state"], "succeeded") << done.dump();
  EXPECT_EQ(done["cleaned_text"], "So it works.");
  EXPECT_EQ(done["selection"]["model"], "anthropic/claude-haiku-4.5");
  auto job = data_of(send(*router_, "GET", "/api/v1/jobs/" + id));
  // The raw transcript stays beside the cleaned text and is not replaced by it.
  EXPECT_EQ(job["status"]["result"]["transcript"]["raw_text"], "so it works");
  auto requests = text_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The spans travel as JSON inside a JSON string of the request body, hence the escaped quotes.
  EXPECT_NE(requests[0].body.find(R"(\"spans\":[\"so it works\"])"), std::string::npos) << requests[0].body;
}

TEST_F(CleanupRoad, AThirdConcurrentCleanupIsBusy) {
  const auto a = transcribed(), b = transcribed(), c = transcribed();
  // One stall for each of the first two cleanups, so both are still running when the third start
  // arrives.
  stall_next_answer();
  stall_next_answer();
  EXPECT_EQ(start(a).status, 202);
  EXPECT_EQ(start(b).status, 202);
  auto busy = start(c);
  EXPECT_EQ(busy.status, 429) << busy.body;
  EXPECT_EQ(busy.headers.get("retry-after"), "30");
  // The refused start leaves no trace on its job: the cleanup is still "off", not "pending" or
  // "failed".
  EXPECT_EQ(data_of(send(*router_, "GET", "/api/v1/jobs/" + c))["status"]["result"]["cleanup"]["state"], "off");
  // Must come before the waits below, as neither cleanup can finish while its answer is held.
  for (auto& stall : stalls_) stall->release();
  EXPECT_EQ(cleaned(a)["state"], "succeeded");
  EXPECT_EQ(cleaned(b)["state"], "succeeded");
}

TEST_F(CleanupRoad, AStandInSlowerThanFortyFiveSecondsEndsInProviderTimeout) {
  const auto id = transcribed();
  auto stall = stall_next_answer();
  EXPECT_EQ(start(id).status, 202);
  stall->wait_reached();
  clock_->advance(std::chrono::seconds(45));
  auto done = cleaned(id);
  EXPECT_EQ(done["state"], "failed");
  EXPECT_EQ(done["error"]["code"], "provider_timeout");
  EXPECT_EQ(done["error"]["message"],
            "Cleanup timed out. The original transcript is available; retry cleanup when ready.");
}

}  // namespace

// Job cleanup end to end in one process: a recording transcribed by the speech stand-in, then
// cleaned through the application's router by the cloud text client against the text stand-in.
#include <gtest/gtest.h>

#include "apps/api/app.h"
#include "apps/api/cleanup/testing/text_services.h"
#include "apps/api/http/answer.h"
#include "apps/api/http/testing/requests.h"
#include "apps/api/jobs/pipeline_fixture.h"
#include "apps/api/providers/cloud/stand_ins.h"
#include "apps/api/recordings/test_support.h"
#include "apps/api/service.h"
#include "apps/api/transcription/envelope.h"
#include "base/clock_fake.h"
#include "base/testing/temp_dir.h"

namespace {

using cleanup::testing::TextServices;
using providers::cloud::testing::StandIn;
using transcription::ProviderId;

const char* kCleanupBody =
    R"({"api_version":"1","data":{"provider":"openrouter","model":"anthropic/claude-haiku-4.5"}})";

using http::testing::data_of;
using http::testing::send;

class CleanupRoad : public ::testing::Test {
 protected:
  CleanupRoad() {
    service_ = api::with_cloud_providers(api::Config::from({{"QUILLO_DATA_DIR", (dir_ / "data").string()},
                                                            {"QUILLO_STATE_DIR", (dir_ / "state").string()},
                                                            {"OPENAI_API_KEY", "sk-open"},
                                                            {"OPENROUTER_API_KEY", "or-key"},
                                                            {"QUILLO_OPENAI_BASE_URL", speech_.base_url()},
                                                            {"QUILLO_OPENROUTER_BASE_URL", text_.bases().openrouter}}),
                                         clock_);
    router_ = app(service_, "unused-desktop-web-root");
    auto pipeline = service_->pipeline();
    if (!pipeline) throw std::runtime_error(pipeline.error().message);
    receiver_.emplace((*pipeline)->jobs()->subscribe());
  }
  ~CleanupRoad() override {
    for (auto& stall : stalls_) stall->release();
  }

  // A job whose transcript the speech stand-in gave: "So it works".
  std::string transcribed() {
    auto m = recordings::testing::metadata(4'000);
    m.mime_type = "audio/mpeg";
    auto body = "--b0\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + transcription::envelope_text(m) +
                "\r\n--b0\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\nID3" +
                recordings::testing::pattern(3'997) + "\r\n--b0--\r\n";
    EXPECT_EQ(send(*router_, "POST", "/api/v1/recordings", body, "multipart/form-data; boundary=b0").status, 201);
    auto request = jobs::testing::request_for(m.id, ProviderId::openai);
    request.options.selection.model = "whisper-1";
    auto created =
        send(*router_, "POST", "/api/v1/transcriptions", transcription::envelope_text(request));
    EXPECT_EQ(created.status, 202) << created.body;
    auto id = data_of(created)["id"].get<std::string>();
    EXPECT_EQ(wait(id, [](const base::json::Value& j) { return j["status"]["state"] != "queued" &&
                                                               j["status"]["state"] != "transcribing"; })
                  ["status"]["state"],
              "succeeded");
    return id;
  }

  http::Response start(const std::string& id) {
    return send(*router_, "POST", "/api/v1/jobs/" + id + "/cleanup", kCleanupBody);
  }
  base::json::Value cleanup_of(const std::string& id) {
    return data_of(send(*router_, "GET", "/api/v1/jobs/" + id))["status"]["result"]["cleanup"];
  }
  // Reads the job after every change until `done` holds for it.
  base::json::Value wait(const std::string& id, const std::function<bool(const base::json::Value&)>& done) {
    for (int i = 0; i < 200; ++i) {
      auto j = data_of(send(*router_, "GET", "/api/v1/jobs/" + id));
      if (done(j)) return j;
      receiver_->recv_until(*base::system_clock(), std::chrono::steady_clock::now() + std::chrono::seconds(5), {});
    }
    ADD_FAILURE() << "job " << id << " never reached the state looked for";
    return {};
  }
  base::json::Value cleaned(const std::string& id) {
    return wait(id, [](const base::json::Value& j) {
      return j["status"]["result"]["cleanup"]["state"] != "pending";
    })["status"]["result"]["cleanup"];
  }
  // The next text answer waits until the test ends.
  std::shared_ptr<base::testing::Stall> stall_next_answer() {
    auto reply = TextServices::success(ProviderId::openrouter, R"({"spans":["So it works."]})");
    reply.stall_before_head = stalls_.emplace_back(std::make_shared<base::testing::Stall>());
    text_.queue(ProviderId::openrouter, reply);
    return reply.stall_before_head;
  }

  base::testing::TempDir dir_;
  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  StandIn speech_{StandIn::Service::openai, "sk-open", "so it works"};
  TextServices text_;
  std::vector<std::shared_ptr<base::testing::Stall>> stalls_;
  std::shared_ptr<api::Service> service_;
  std::shared_ptr<const http::Router> router_;
  std::optional<base::sync::Broadcast<transcription::Job>::Receiver> receiver_;
};

TEST_F(CleanupRoad, StartAnswersPendingAndTheJobLaterHoldsTheCleanedText) {
  const auto id = transcribed();
  text_.queue(ProviderId::openrouter, TextServices::success(ProviderId::openrouter, R"({"spans":["So it works."]})"));
  auto answer = start(id);
  EXPECT_EQ(answer.status, 202) << answer.body;
  EXPECT_EQ(data_of(answer)["status"]["result"]["cleanup"]["state"], "pending");

  auto done = cleaned(id);
  EXPECT_EQ(done["state"], "succeeded") << done.dump();
  EXPECT_EQ(done["cleaned_text"], "So it works.");
  EXPECT_EQ(done["selection"]["model"], "anthropic/claude-haiku-4.5");
  auto job = data_of(send(*router_, "GET", "/api/v1/jobs/" + id));
  EXPECT_EQ(job["status"]["result"]["transcript"]["raw_text"], "so it works");
  auto requests = text_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find(R"(\"spans\":[\"so it works\"])"), std::string::npos) << requests[0].body;
}

TEST_F(CleanupRoad, AThirdConcurrentCleanupIsBusy) {
  const auto a = transcribed(), b = transcribed(), c = transcribed();
  stall_next_answer();
  stall_next_answer();
  EXPECT_EQ(start(a).status, 202);
  EXPECT_EQ(start(b).status, 202);
  auto busy = start(c);
  EXPECT_EQ(busy.status, 429) << busy.body;
  EXPECT_EQ(busy.headers.get("retry-after"), "30");
  EXPECT_EQ(data_of(send(*router_, "GET", "/api/v1/jobs/" + c))["status"]["result"]["cleanup"]["state"], "off");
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

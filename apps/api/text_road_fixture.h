// The application's service in one process with the OpenAI speech stand-in ("so it works") and the
// text stand-ins on loopback, its router, and a receiver of job changes: the ground of the tests
// that take a dictation from its recording through a text model.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
#include "base/testing/wait.h"

namespace api::testing {

class TextRoad : public ::testing::Test {
 protected:
  using TextServices = cleanup::testing::TextServices;
  using StandIn = providers::cloud::testing::StandIn;

  TextRoad() {
    service_ = api::with_cloud_providers(api::Config::from({{"QUILLO_DATA_DIR", (dir_ / "data").string()},
                                                            {"QUILLO_STATE_DIR", (dir_ / "state").string()},
                                                            {"OPENAI_API_KEY", "sk-open"},
                                                            {"OPENROUTER_API_KEY", "or-key"},
                                                            {"QUILLO_OPENAI_BASE_URL", speech_.base_url()},
                                                            {"QUILLO_OPENROUTER_BASE_URL", text_.bases().openrouter}}),
                                         clock_, base::system_clock());
    router_ = app(service_, "unused-desktop-web-root");
    auto pipeline = service_->pipeline();
    if (!pipeline) throw std::runtime_error(pipeline.error().message);
    receiver_.emplace((*pipeline)->jobs()->subscribe());
  }
  ~TextRoad() override {
    for (auto& stall : stalls_) stall->release();
  }

  // Uploads a 4,000-byte MP3-typed recording and transcribes it with whisper-1; answers the job id
  // once the job has settled, which must be as succeeded.
  std::string transcribed(const transcription::RecordingMetadata& m) {
    auto body = "--b0\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" + transcription::envelope_text(m) +
                "\r\n--b0\r\nContent-Disposition: form-data; name=\"audio\"\r\n\r\nID3" +
                recordings::testing::pattern(3'997) + "\r\n--b0--\r\n";
    EXPECT_EQ(http::testing::send(*router_, "POST", "/api/v1/recordings", body, "multipart/form-data; boundary=b0").status,
              201);
    auto request = jobs::testing::request_for(m.id, transcription::ProviderId::openai);
    request.options.selection.model = "whisper-1";
    auto created = http::testing::send(*router_, "POST", "/api/v1/transcriptions", transcription::envelope_text(request));
    EXPECT_EQ(created.status, 202) << created.body;
    auto id = http::testing::data_of(created)["id"].get<std::string>();
    EXPECT_EQ(wait(id, [](const base::json::Value& j) {
                return j["status"]["state"] != "queued" && j["status"]["state"] != "transcribing";
              })["status"]["state"],
              "succeeded");
    return id;
  }
  static transcription::RecordingMetadata mp3_recording() {
    auto m = recordings::testing::metadata(4'000);
    m.mime_type = "audio/mpeg";
    return m;
  }

  // Reads the job after every change until `done` holds for it.
  base::json::Value wait(const std::string& id, const std::function<bool(const base::json::Value&)>& done) {
    for (int i = 0; i < 200; ++i) {
      auto j = http::testing::data_of(http::testing::send(*router_, "GET", "/api/v1/jobs/" + id));
      if (done(j)) return j;
      receiver_->recv_until(*base::system_clock(), std::chrono::steady_clock::now() + base::testing::kWait, {});
    }
    ADD_FAILURE() << "job " << id << " never reached the state looked for";
    return {};
  }

  // The next text answer (`text`) waits until the test ends.
  std::shared_ptr<base::testing::Stall> stall_next_answer(std::string text) {
    auto reply = TextServices::success(transcription::ProviderId::openrouter, std::move(text));
    reply.stall_before_head = stalls_.emplace_back(std::make_shared<base::testing::Stall>());
    text_.queue(transcription::ProviderId::openrouter, reply);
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

}  // namespace api::testing

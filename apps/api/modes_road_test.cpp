// Dictation modes end to end in one process: a mode bound to a recording through the router, the
// recording transcribed by the speech stand-in, the pipeline handing the job to its recorded mode,
// explicit runs and previews through the router, all answered by the cloud text client against
// the text stand-in, and the desktop's delivery calls on the same mode service.
#include <gtest/gtest.h>

#include "apps/api/cleanup/modes/builtin.h"
#include "apps/api/private_files/private_files.h"
#include "apps/api/text_road_fixture.h"
#include "base/fs/status.h"

namespace {

using cleanup::testing::TextServices;
using http::testing::data_of;
using http::testing::send;
using transcription::ProviderId;

// The bind route's body.
struct Bind {
  cleanup::modes::ModeProfile profile;
};

}  // namespace

template <>
struct base::json::Record<Bind> {
  using T = Bind;
  static constexpr std::string_view name = "Bind";
  static constexpr auto fields = std::make_tuple(field("profile", &T::profile));
};

namespace {

// Copies the built-in super profile out of the defaults and changes two fields, so the defaults
// stay as they are. The provider matters: the first test queues its answer for OpenRouter and
// finds this model's name in the delivery's JSON.
cleanup::modes::ModeProfile super_profile() {
  for (auto profile : cleanup::modes::ModeSettings::defaults().profiles)
    if (profile.kind == cleanup::modes::ModeKind::super) {
      profile.text_model = transcription::ModelSelection{ProviderId::openrouter, "anthropic/claude-haiku-4.5"};
      profile.process_while_speaking = false;
      return profile;
    }
  return {};
}

class ModesRoad : public api::testing::TextRoad {
 protected:
  // Saves a recording (its mode bound first, as the desktop does) and transcribes it: "so it works".
  std::string dictated() {
    auto m = mp3_recording();
    // The bind comes before the transcription because the finished job is handed to the mode
    // recorded with its recording.
    auto bound = send(*router_, "POST", "/api/v1/recordings/" + m.id.to_string() + "/mode",
                      transcription::envelope_text(Bind{super_profile()}));
    // EXPECT rather than ASSERT, since ASSERT returns without a value and would not compile in a
    // function returning a string. After a failed bind the transcription still runs.
    EXPECT_EQ(bound.status, 200) << bound.body;
    return transcribed(m);
  }

  std::shared_ptr<cleanup::modes::service::ModeService> modes() {
    auto runs = service_->mode_runs();
    if (!runs) throw std::runtime_error(runs.error().message);
    return *runs;
  }
};

TEST_F(ModesRoad, DictationIsPolishedThenExplicitRunsAndDeliveryFollow) {
  text_.queue(ProviderId::openrouter, TextServices::success(ProviderId::openrouter, R"({"spans":["So it works."]})"));
  const auto id = dictated();
  const auto job_id = *base::Uuid::parse(id);

  auto prepared = modes()->prepare_delivery(job_id);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  EXPECT_EQ(prepared->text, "So it works.");
  EXPECT_FALSE(prepared->original_used);
  // Comparing the whole text also fixes the order of the keys and the explicit null for a missing
  // notice.
  EXPECT_EQ(base::json::to_text(*prepared),
            R"({"text":"So it works.","original_used":false,"fallback_used":false,"selected_model":{"provider":"openrouter","model":"anthropic/claude-haiku-4.5"},"notice":null})");

  // An explicit run of the stored Regular mode, answered at once; the job's `selected` names it.
  const auto operation = base::Uuid::v4().to_string();
  const auto start_body = R"({"api_version":"1","data":{"operation_id":")" + operation +
                          R"(","profile_id":"regular","profile_revision":1}})";
  auto started = send(*router_, "POST", "/api/v1/jobs/" + id + "/processing", start_body);
  EXPECT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(data_of(started)["state"]["state"], "succeeded");
  // The same operation id sent again must get the first answer back byte for byte, so a client can
  // repeat the call after a lost reply.
  EXPECT_EQ(send(*router_, "POST", "/api/v1/jobs/" + id + "/processing", start_body).body, started.body);

  auto live = send(*router_, "GET", "/api/v1/jobs/" + id + "/live-processing");
  ASSERT_EQ(live.status, 200) << live.body;
  EXPECT_EQ(data_of(live)["bound"], true);
  // Two attempts now exist: `attempt` is the dictation's own polished one, while
  // `selected_attempt` has moved to the explicit run.
  EXPECT_EQ(data_of(live)["attempt"]["state"]["text"], "So it works.");
  EXPECT_EQ(data_of(live)["selected_attempt"]["id"], operation);
  EXPECT_TRUE(data_of(live)["delivery"].is_null());

  ASSERT_TRUE(modes()->record_delivery(job_id, true, true, 812, "Mail").has_value());
  const auto folder = modes()->dir() / id;
  // The receipt is checked in three places: its own file, the live answer and the attempt's
  // diagnostics. They must hold equal JSON.
  auto receipt = base::json::Value::parse(*base::fs::read_file(folder / "delivery"));
  EXPECT_EQ(receipt["app"], "Mail");
  EXPECT_EQ(data_of(send(*router_, "GET", "/api/v1/jobs/" + id + "/live-processing"))["delivery"], receipt);
  auto attempt = base::json::Value::parse(*base::fs::read_file(folder / (id + ".json")));
  EXPECT_EQ(attempt["diagnostics"]["delivery"], receipt);
}

TEST_F(ModesRoad, ASlowModelDeliversTheOriginalWithTheNotice) {
  auto stall = stall_next_answer(R"({"spans":["So it works."]})");
  const auto id = dictated();
  // The clock may move only once the request is held at the model; moved earlier, the 30 s could
  // pass before the polishing began, and its time limit would not be tested.
  stall->wait_reached();
  clock_->advance(std::chrono::seconds(30));
  auto prepared = modes()->prepare_delivery(*base::Uuid::parse(id));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  EXPECT_EQ(prepared->text, "so it works");
  EXPECT_TRUE(prepared->original_used);
  EXPECT_EQ(prepared->notice, "The polishing model took too long, so your original was used.");
}

TEST_F(ModesRoad, AThirdSimultaneousPreviewIsRefused) {
  auto body = R"({"api_version":"1","data":{"profile":)" + base::json::to_text(super_profile()) +
              R"(,"text":"so it works"}})";
  std::vector<std::shared_ptr<base::testing::Stall>> held = {stall_next_answer(R"({"spans":["So it works."]})"),
                                                             stall_next_answer(R"({"spans":["So it works."]})")};
  // Sized up front, so that each thread writes to its own element and nothing moves while they
  // run.
  std::vector<http::Response> answers(2);
  std::vector<std::jthread> previews;
  for (int i = 0; i < 2; ++i)
    previews.emplace_back([&, i] { answers[i] = send(*router_, "POST", "/api/v1/modes/preview", body); });
  // Both previews must be held at the model before the third is sent; otherwise the third could
  // take a free place and one of the first two be refused.
  for (auto& stall : held) stall->wait_reached();
  auto third = send(*router_, "POST", "/api/v1/modes/preview", body);
  EXPECT_EQ(third.status, 429) << third.body;
  EXPECT_EQ(third.body,
            R"({"api_version":"1","error":{"code":"rate_limited","message":"A mode preview is already running. Try again shortly.","retryable":true}})");
  // Release comes before the join in `clear`: a preview thread waits for its stalled answer, so
  // joining first would hang. After `clear` the answers can be read without a race.
  for (auto& stall : held) stall->release();
  previews.clear();
  for (const auto& answer : answers) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(data_of(answer)["text"], "So it works.");
  }
}

}  // namespace

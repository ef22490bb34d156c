#include "apps/api/cleanup/modes/hedged.h"

#include <gtest/gtest.h>

#include <thread>

#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/cleanup/modes/testing/scripted_replies.h"
#include "base/clock_fake.h"
#include "base/testing/wait.h"

namespace cleanup::modes::processing {
namespace {

using namespace std::chrono_literals;
using diagnostics::Diagnostics;
using transcription::ErrorCode;
using transcription::ModelSelection;
using transcription::ProviderId;

// The model names double as the keys by which `replies.answer` and `replies.stopped` refer to a
// request.
const ModelSelection kPrimary{ProviderId::openai, "primary"};
const ModelSelection kFallback{ProviderId::gemini, "fallback"};

// `fallback_after_ms` stays unset and a new processor has no samples, so hedges with this profile
// use the 3 s cold wait.
ModeProfile hedged_profile() {
  ModeProfile p;
  p.id = "super";
  p.kind = ModeKind::super;
  p.text_model = kPrimary;
  p.fallback_model = kFallback;
  return p;
}

transcription::ApiError error(ErrorCode code) { return cleanup::failure(code, "Failed.", transcription::Retry::yes); }

// A reply "bad" fails the check with a recorded rejection; anything else is accepted as it is.
transcription::Result<std::string> accept(std::string_view reply) {
  if (reply == "bad") return std::unexpected(rejected("json"));
  return std::string(reply);
}

// One hedge running on a thread of its own with an attempt's record in scope.
struct Hedge {
  base::FakeClock clock;
  ProcessorFake processor;
  testing::ScriptedReplies replies{processor};
  ModeProfile profile = hedged_profile();
  std::shared_ptr<diagnostics::Shared> record = std::make_shared<diagnostics::Shared>();
  std::optional<transcription::Result<std::string>> result;
  std::jthread thread;

  // Changes to `profile` must come before this call, because the hedge reads it by reference from
  // the other thread. At least one of its two models must be set.
  void start(std::optional<speculative::TakenDraft> draft = std::nullopt) {
    const ModelSelection first = profile.text_model ? *profile.text_model : *profile.fallback_model;
    // `mutable` lets the lambda move the draft on into the request.
    thread = std::jthread([this, first, draft = std::move(draft)]() mutable {
      diagnostics::Scope scope(record);
      result = generate_hedged(processor, HedgeRequest{profile, first, "system", "input", accept, std::move(draft)},
                               clock);
    });
  }
  transcription::Result<std::string> finish() {
    // The join is what makes `result` readable without a lock: the hedge's thread writes it, and
    // nothing else may read it before this point.
    thread.join();
    return *result;
  }
  Diagnostics diagnostics() const { return record->copy(); }
  // Spins (yielding, bounded in real time) until the hedge has taken the outcome of `role`, so the
  // next answer cannot reach it at the same wake-up.
  bool wait_finished(std::string_view role) const {
    const auto until = std::chrono::steady_clock::now() + base::testing::kWait;
    // The limit is in real time because the fake clock stands still while the hedge's thread
    // catches up.
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& a : record->copy().model_attempts)
        if (a.role == role && a.state != "pending") return true;
      std::this_thread::yield();
    }
    return false;
  }
  // Reads the normal-speed samples of the primary, matching a profile that leaves
  // `fast_processing` off.
  std::vector<std::uint64_t> samples() { return processor.response_times()->samples(kPrimary, false); }
};

TEST(HedgedGeneration, PrimaryAnsweringBeforeTheWaitWinsAndIsSampled) {
  Hedge h;
  h.start();
  // The request must have started before time moves; otherwise its measured time would be shorter
  // than the 1200 ms expected below.
  ASSERT_TRUE(h.replies.wait_calls(1));
  ASSERT_TRUE(h.clock.wait_for_waiters(1));
  h.clock.advance(1200ms);
  h.replies.answer("primary", "Polished.");
  EXPECT_EQ(h.finish().value(), "Polished.");

  const Diagnostics d = h.diagnostics();
  ASSERT_EQ(d.model_attempts.size(), 1u);
  EXPECT_EQ(d.model_attempts[0].role, "primary");
  EXPECT_EQ(d.model_attempts[0].state, "succeeded");
  EXPECT_EQ(d.model_attempts[0].elapsed_ms, 1200u);
  EXPECT_FALSE(d.fallback_attempted);
  EXPECT_FALSE(d.fallback_used);
  EXPECT_EQ(d.selected_model, kPrimary);
  EXPECT_EQ(h.samples(), std::vector<std::uint64_t>{1200});
  EXPECT_EQ(h.processor.calls().size(), 1u);
}

TEST(HedgedGeneration, FallbackAskedAfterTheWaitWinsAndThePrimaryIsAbandoned) {
  Hedge h;
  h.start();
  ASSERT_TRUE(h.replies.wait_calls(1));
  ASSERT_TRUE(h.clock.wait_for_waiters(1));
  // This lands exactly on the deadline, which counts as due because the hedge compares with `>=`.
  h.clock.advance(3000ms);  // no samples yet: the wait is 3 s
  ASSERT_TRUE(h.replies.wait_calls(2));
  EXPECT_EQ(h.processor.calls()[1].selection, kFallback);
  h.clock.advance(400ms);
  h.replies.answer("fallback", "From the fallback.");
  EXPECT_EQ(h.finish().value(), "From the fallback.");

  const Diagnostics d = h.diagnostics();
  ASSERT_EQ(d.model_attempts.size(), 2u);
  EXPECT_EQ(d.model_attempts[0].state, "abandoned");
  // The primary ran from 0 until the fallback won: 3000 + 400 = 3400 ms. The fallback's own time
  // starts at its request and is 400 ms.
  EXPECT_EQ(d.model_attempts[0].elapsed_ms, 3400u);
  EXPECT_EQ(d.model_attempts[1].role, "fallback");
  EXPECT_EQ(d.model_attempts[1].state, "succeeded");
  EXPECT_EQ(d.model_attempts[1].started_after_ms, 3000u);
  EXPECT_EQ(d.model_attempts[1].elapsed_ms, 400u);
  EXPECT_TRUE(d.fallback_attempted);
  EXPECT_TRUE(d.fallback_used);
  EXPECT_EQ(d.selected_model, kFallback);
  // The fallback's success is not sampled, and the abandoned primary produced no text to sample.
  EXPECT_TRUE(h.samples().empty());
  EXPECT_EQ(h.replies.stopped(), std::vector<std::string>{"primary"});  // the loser was stopped
}

TEST(HedgedGeneration, AFailedFirstAnswerLeavesTheOtherToDecide) {
  struct Case {
    const char* name;
    bool before_wait;  // the primary fails before the wait (the fallback starts at once)
    std::vector<std::pair<std::string, transcription::Result<std::string>>> answers;  // in finishing order
    transcription::Result<std::string> expected;
    std::vector<std::string> states;  // primary, fallback
    std::size_t samples;
  };
  // The answers are listed in finishing order but the states in starting order, with the primary
  // first. In the third case the fallback finishes first and fails, yet "failed" stands second.
  const Case cases[] = {
      {"both fail before the wait: the fallback's error",
       true,
       {{"primary", std::unexpected(error(ErrorCode::rate_limited))},
        {"fallback", std::unexpected(error(ErrorCode::provider_failed))}},
       std::unexpected(error(ErrorCode::provider_failed)),
       {"failed", "failed"},
       0},
      {"both fail after the wait: the later error",
       false,
       {{"fallback", std::unexpected(error(ErrorCode::provider_failed))},
        {"primary", std::unexpected(error(ErrorCode::provider_timeout))}},
       std::unexpected(error(ErrorCode::provider_timeout)),
       {"failed", "failed"},
       0},
      {"fallback fails, the primary answers later and is sampled",
       false,
       {{"fallback", std::unexpected(error(ErrorCode::provider_failed))}, {"primary", "Late but good."}},
       "Late but good.",
       {"succeeded", "failed"},
       1},
      {"a rejected primary reply counts as a failure",
       true,
       {{"primary", "bad"}, {"fallback", "Good."}},
       "Good.",
       {"failed", "succeeded"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hedge h;
    h.start();
    ASSERT_TRUE(h.replies.wait_calls(1));
    ASSERT_TRUE(h.clock.wait_for_waiters(1));
    h.clock.advance(c.before_wait ? 500ms : 3000ms);
    // The failure at 500 ms is what triggers the second call awaited next. In the other cases the
    // 3000 ms advance does it, with the primary still unanswered.
    if (c.before_wait) h.replies.answer(c.answers[0].first, c.answers[0].second);
    ASSERT_TRUE(h.replies.wait_calls(2));
    // Starts at 1 when the primary's answer has already been given above, so that no answer is
    // sent twice.
    for (std::size_t i = c.before_wait ? 1 : 0; i < c.answers.size(); ++i) {
      if (i > 0) {
        // Without this pause both requests could be done at one wake-up and a coin toss would
        // choose the first. The two-error cases could then end with the other error.
        ASSERT_TRUE(h.wait_finished(c.answers[i - 1].first));
      }
      h.replies.answer(c.answers[i].first, c.answers[i].second);
    }
    const auto result = h.finish();
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result)
      EXPECT_EQ(*result, *c.expected);
    else
      EXPECT_EQ(result.error().code, c.expected.error().code);
    const Diagnostics d = h.diagnostics();
    ASSERT_EQ(d.model_attempts.size(), 2u);
    EXPECT_EQ(d.model_attempts[0].state, c.states[0]);
    EXPECT_EQ(d.model_attempts[1].state, c.states[1]);
    if (c.before_wait) {
      // 500 and not 3000: a failed primary cuts the wait short.
      EXPECT_EQ(d.model_attempts[1].started_after_ms, 500u);
    }
    EXPECT_EQ(h.samples().size(), c.samples);
    // A model counts as selected only when it delivered text, so two failures leave the field
    // empty.
    EXPECT_EQ(d.selected_model.has_value(), result.has_value());
  }
}

TEST(HedgedGeneration, ARejectionStaysWithItsModelAttempt) {
  Hedge h;
  h.profile.fallback_model.reset();
  h.start();
  ASSERT_TRUE(h.replies.wait_calls(1));
  h.replies.answer("primary", "bad");
  EXPECT_EQ(h.finish().error().code, ErrorCode::invalid_provider_response);
  const Diagnostics d = h.diagnostics();
  ASSERT_EQ(d.model_attempts.size(), 1u);
  EXPECT_EQ(d.model_attempts[0].rejection, "json");
  EXPECT_EQ(d.model_attempts[0].error, ErrorCode::invalid_provider_response);
  // The hedge copies the winner's times and tokens into the caller's record but not its rejection,
  // which is found in the model attempt.
  EXPECT_FALSE(d.rejection.has_value());
}

TEST(HedgedGeneration, OnlyAFallbackModelIsAskedAsTheFallback) {
  Hedge h;
  // Without a primary model `fallback_wait` gives nothing, so the hedge asks this model at once,
  // with no timer and no second request.
  h.profile.text_model.reset();
  h.start();
  ASSERT_TRUE(h.replies.wait_calls(1));
  h.replies.answer("fallback", "Done.");
  EXPECT_EQ(h.finish().value(), "Done.");
  const Diagnostics d = h.diagnostics();
  ASSERT_EQ(d.model_attempts.size(), 1u);
  EXPECT_EQ(d.model_attempts[0].role, "fallback");
  EXPECT_TRUE(d.fallback_attempted);
  EXPECT_TRUE(d.fallback_used);
  // Sampling follows the role and not the model: a success in the fallback role is never recorded,
  // even when it was the only request.
  EXPECT_TRUE(h.processor.response_times()->samples(kFallback, false).empty());
}

TEST(FallbackWait, FollowsTheRecentMedianOfThePrimary) {
  struct Case {
    std::vector<std::uint64_t> samples;
    std::optional<std::uint64_t> configured;
    std::uint64_t wait_ms;
  };
  // Four samples average the middle two: 1000 and 1100 give 1050, doubled to 2100. A median of
  // 8000 would double to 16000 and is capped at 15000. A configured 4000 beats the adaptive 2000,
  // while 250 loses to it.
  const Case cases[] = {
      {{}, std::nullopt, 3000},
      {{800, 1000}, std::nullopt, 3000},  // fewer than three samples
      {{800, 1000, 1200}, std::nullopt, 2000},
      {{900, 1000, 1100, 1300}, std::nullopt, 2100},
      {{7600, 8000, 9000}, std::nullopt, 15000},
      {{800, 1000, 1200}, 4000, 4000},
      {{800, 1000, 1200}, 250, 2000},
  };
  for (const auto& c : cases) {
    ProcessorFake processor;
    ModeProfile profile = hedged_profile();
    profile.fallback_after_ms = c.configured;
    for (auto s : c.samples) processor.response_times()->record(kPrimary, false, s);
    // If this sample counted, the row with 800 and 1000 would have three samples, a median of 800
    // and a wait of 1600 instead of 3000.
    processor.response_times()->record(kPrimary, true, 1);  // fast samples do not count
    auto wait = fallback_wait(profile, processor);
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(wait->model, kFallback);
    EXPECT_EQ(wait->wait.count(), static_cast<long>(c.wait_ms)) << c.samples.size();
  }
  ProcessorFake processor;
  ModeProfile single = hedged_profile();
  single.fallback_model.reset();
  EXPECT_FALSE(fallback_wait(single, processor).has_value());
}

// A taken draft whose outcome is ready at once.
class ReadyDraft final : public speculative::PendingDraft {
 public:
  explicit ReadyDraft(Outcome outcome) : outcome_(std::move(outcome)) {}
  // Returns a copy without blocking and ignores the stop token, so the primary can be done before
  // the hedge first looks at it.
  Outcome await(std::stop_token) override { return outcome_; }

 private:
  Outcome outcome_;
};

TEST(HedgedGeneration, AReadyOldDraftBeatsTheFallbackItJustStarted) {
  // The draft began 5 s ago, past the 3 s wait: the timer is due at once and the fallback may be
  // asked, but the draft's text wins whichever is polled first. No sample for a reused draft.
  for (int round = 0; round < 8; ++round) {
    // Eight rounds because thread timing and the coin toss decide whether the fallback is started
    // at all; the assertions hold on both paths.
    Hedge h;
    h.clock.advance(10s);
    Outcome ready{std::string("Drafted."), {}};
    // Differs from the draft's age of 5 s, so the check on `elapsed_ms` shows that the draft's
    // measured time is used and not the time since it began.
    ready.diagnostics.processing_ms = 900;
    h.start(speculative::TakenDraft{std::make_shared<ReadyDraft>(ready), h.clock.now() - 5s});
    EXPECT_EQ(h.finish().value(), "Drafted.");
    const Diagnostics d = h.diagnostics();
    ASSERT_GE(d.model_attempts.size(), 1u);
    EXPECT_EQ(d.model_attempts[0].state, "succeeded");
    EXPECT_EQ(d.model_attempts[0].elapsed_ms, 900u);
    // The scripted fallback is never answered, so once started it can only be abandoned. Its start
    // counts from the draft's beginning, hence 5000 and not 0.
    if (d.model_attempts.size() == 2) {
      EXPECT_EQ(d.model_attempts[1].state, "abandoned");
      EXPECT_EQ(d.model_attempts[1].started_after_ms, 5000u);
    }
    EXPECT_FALSE(d.fallback_used);
    EXPECT_TRUE(h.samples().empty());
  }
}

TEST(HedgedGeneration, ADraftShortOfLocalCapacityIsAskedAgain) {
  Hedge h;
  h.profile.fallback_model.reset();
  Outcome refused{std::unexpected(error(ErrorCode::rate_limited)), {}};
  diagnostics::ModelAttempt local;
  // The flag must sit on a model attempt inside the draft's diagnostics, because
  // `local_capacity_only` looks there and ignores the error code.
  local.local_capacity_exhausted = true;
  refused.diagnostics.model_attempts = {local};
  h.start(speculative::TakenDraft{std::make_shared<ReadyDraft>(refused), h.clock.now()});
  // The draft made no call on this processor, so the one awaited here is the fresh request. With
  // the fallback removed, nothing else could have asked.
  ASSERT_TRUE(h.replies.wait_calls(1));
  h.replies.answer("primary", "Fresh.");
  EXPECT_EQ(h.finish().value(), "Fresh.");
}

TEST(HedgedGeneration, StoppingTheHedgeLeavesPendingAttemptsToTheCaller) {
  Hedge h;
  std::stop_source stop;
  // Built by hand because `start` passes no stop token to the hedge.
  h.thread = std::jthread([&] {
    diagnostics::Scope scope(h.record);
    h.result = generate_hedged(h.processor, HedgeRequest{h.profile, kPrimary, "s", "i", accept, std::nullopt},
                               h.clock, stop.get_token());
  });
  // Stopping only after the request has reached the model makes sure there is a running request,
  // so the last check can find it among the stopped ones.
  ASSERT_TRUE(h.replies.wait_calls(1));
  stop.request_stop();
  EXPECT_EQ(h.finish().error().code, ErrorCode::interrupted);
  const Diagnostics d = h.diagnostics();
  ASSERT_EQ(d.model_attempts.size(), 1u);
  EXPECT_EQ(d.model_attempts[0].state, "pending");
  EXPECT_FALSE(d.selected_model.has_value());
  EXPECT_EQ(h.replies.stopped(), std::vector<std::string>{"primary"});
}

}  // namespace
}  // namespace cleanup::modes::processing

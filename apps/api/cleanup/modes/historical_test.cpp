/*
 * Exercises the historical run against a fake clock, processor and model catalog, so no real model
 * or long wait is involved. One test covers the answers and refusals of each mode kind, the other
 * runs the cleanup on a second thread while the test thread moves the clock or requests a stop.
 */
#include "apps/api/cleanup/modes/historical.h"

#include <gtest/gtest.h>

#include <future>

#include "apps/api/cleanup/failure/failure.h"
#include "apps/api/cleanup/interfaces/processor_fake.h"
#include "apps/api/cleanup/interfaces/provider_fake.h"
#include "base/clock_fake.h"

namespace cleanup::modes::historical {
namespace {

using transcription::ErrorCode;

ModeProfile profile_of(ModeKind kind) {
  for (auto profile : ModeSettings::defaults().profiles)
    if (profile.kind == kind) {
      // The refusal check further down dereferences the Super profile's `text_model`, so it has to
      // be set here.
      if (kind != ModeKind::regular) profile.text_model = transcription::ModelSelection{transcription::ProviderId::openai, "gpt"};
      return profile;
    }
  return {};
}

transcription::Vocabulary dictionary() {
  transcription::Vocabulary v;
  v.corrections.push_back({"acme", "ACME Corp"});
  return v;
}

struct Fixture {
  base::FakeClock clock;
  ProcessorFake processor;
  provider::CatalogFake models;
  // The default token has no stop state and can never be stopped, which leaves just the deadline
  // to end such a run.
  transcription::Result<std::string> run_with(ModeKind kind, std::string raw, std::stop_token stop = {}) {
    return run(profile_of(kind), raw, dictionary(), processor, models, clock, stop);
  }
};

TEST(HistoricalCleanup, RegularAndSuperRunOverTheSavedTextAndCommandIsRefused) {
  Fixture f;
  // Regular applies the dictionary without asking a model, hence the empty call list.
  EXPECT_EQ(f.run_with(ModeKind::regular, "call acme").value(), "call ACME Corp");
  EXPECT_TRUE(f.processor.calls().empty());

  // The scripted answer holds "Call" alone; "ACME Corp" in the result comes from the dictionary.
  f.processor.push_answer(R"({"spans":["Call"]})");
  EXPECT_EQ(f.run_with(ModeKind::super, "call acme").value(), "Call ACME Corp");
  EXPECT_EQ(f.processor.calls().size(), 1u);

  EXPECT_EQ(f.run_with(ModeKind::command, "make it short").error().message,
            "Historical cleanup supports Regular or Super modes; choose an explicit cleanup mode.");
  f.models.refused.push_back(*profile_of(ModeKind::super).text_model);
  EXPECT_FALSE(f.run_with(ModeKind::super, "call acme").has_value());
  EXPECT_EQ(f.processor.calls().size(), 1u);  // a refused model is never asked
}

TEST(HistoricalCleanup, APolishThatOutlastsItsWaitTimesOutAndAStopEndsTheRun) {
  Fixture f;
  // The model never answers on its own: it waits until its request is stopped.
  f.processor.set_handler([](const ProcessorFake::Call&, std::stop_token stop) -> transcription::Result<std::string> {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so just a stop request ends this wait.
    cv.wait(lock, stop, [] { return false; });
    return std::unexpected(cleanup::failure(ErrorCode::interrupted, "stopped", transcription::Retry::yes));
  });
  auto timed = std::async(std::launch::async, [&] { return f.run_with(ModeKind::super, "call acme"); });
  // Steps fake time one second at a time until the run ends, so the test need not know the limit.
  // Advancing follows a registered waiter, since time moved earlier would not count towards its
  // deadline.
  while (timed.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    if (f.clock.wait_for_waiters(1, std::chrono::milliseconds(50))) f.clock.advance(std::chrono::seconds(1));
  const auto result = timed.get();
  ASSERT_FALSE(result.has_value());
  // The handler itself answers `interrupted`; the expected code shows that the deadline's error
  // replaces it.
  EXPECT_EQ(result.error().code, ErrorCode::provider_timeout);
  EXPECT_EQ(result.error().message, "Historical cleanup timed out; the original raw transcript remains saved.");

  std::stop_source stop;
  auto stopped = std::async(std::launch::async, [&] { return f.run_with(ModeKind::super, "call acme", stop.get_token()); });
  // Waits until the run is blocked on the clock, so the stop lands in mid-run. Time stands still
  // here, which leaves the stop as what ends it.
  ASSERT_TRUE(f.clock.wait_for_waiters(1));
  stop.request_stop();
  EXPECT_FALSE(stopped.get().has_value());
}

}  // namespace
}  // namespace cleanup::modes::historical

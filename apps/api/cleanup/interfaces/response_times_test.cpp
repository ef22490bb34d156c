/*
 * Checks the sample table's eviction order, the separation of its keys and the identity of the
 * process-wide instance. The first two tests build their own table, so no samples leak between
 * them through the shared one.
 */
#include "apps/api/cleanup/interfaces/response_times.h"

#include <gtest/gtest.h>

// Compiled here so that the shared fakes of the text interfaces always build.
#include "apps/api/cleanup/interfaces/local_generator_fake.h"
#include "apps/api/cleanup/interfaces/processor_fake.h"
#include "apps/api/cleanup/interfaces/text_provider_fake.h"

namespace cleanup {
namespace {

using transcription::ModelSelection;
using transcription::ProviderId;

TEST(ResponseTimes, RingKeepsTheLastTwentyOldestFirst) {
  ResponseTimes times;
  ModelSelection grok{ProviderId::grok, "grok-4.3"};
  // Of 25 samples the ring holds 20, so 1 to 5 are evicted and 6 to 25 remain in order.
  for (std::uint64_t i = 1; i <= 25; ++i) times.record(grok, false, i);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 6; i <= 25; ++i) expected.push_back(i);
  EXPECT_EQ(times.samples(grok, false), expected);
}

TEST(ResponseTimes, FastAndNormalSamplesAndModelsAreKeptApart) {
  ResponseTimes times;
  ModelSelection grok{ProviderId::grok, "grok-4.3"};
  // The same model name under another provider, so only the provider part of the key can tell the
  // two apart.
  ModelSelection other{ProviderId::openrouter, "grok-4.3"};
  times.record(grok, true, 100);
  EXPECT_EQ(times.samples(grok, true), std::vector<std::uint64_t>{100});
  EXPECT_TRUE(times.samples(grok, false).empty());
  EXPECT_TRUE(times.samples(other, true).empty());
  EXPECT_EQ(ResponseTimes::key(grok, true), R"([{"provider":"grok","model":"grok-4.3"},true])");
}

TEST(ResponseTimes, EveryCallerGetsTheSameProcessTable) { EXPECT_EQ(response_times().get(), response_times().get()); }

}  // namespace
}  // namespace cleanup

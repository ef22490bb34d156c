#include "apps/api/local_stt/silence.h"

#include <gtest/gtest.h>

namespace {

TEST(Silence, TakeReturnsTheRecordedFiguresOnce) {
  auto id = base::Uuid::v4();
  local_stt::silence::record(id, 32'000 * 3 + 31, 32'000, std::chrono::milliseconds(12));
  auto p = local_stt::silence::take(id);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->input_bytes, 96'031u);
  EXPECT_EQ(p->output_bytes, 32'000u);
  EXPECT_EQ(p->input_ms, 3000u);  // remainder dropped
  EXPECT_EQ(p->output_ms, 1000u);
  EXPECT_EQ(p->removed_ms, 2000u);
  EXPECT_EQ(p->preparation_ms, 12u);
  EXPECT_FALSE(local_stt::silence::take(id).has_value());
}

TEST(Silence, GrownAudioRemovesNothing) {
  auto id = base::Uuid::v4();
  local_stt::silence::record(id, 100, 200, std::chrono::milliseconds(0));
  EXPECT_EQ(local_stt::silence::take(id)->removed_ms, 0u);
}

}  // namespace

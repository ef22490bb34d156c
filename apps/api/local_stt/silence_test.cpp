#include "apps/api/local_stt/silence.h"

#include <gtest/gtest.h>

namespace {

TEST(Silence, TakeReturnsTheRecordedFiguresOnce) {
  local_stt::silence::Table table;
  auto id = base::Uuid::v4();
  table.record(id, 32'000 * 3 + 31, 32'000, std::chrono::milliseconds(12));
  auto p = table.take(id);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->input_bytes, 96'031u);
  EXPECT_EQ(p->output_bytes, 32'000u);
  EXPECT_EQ(p->input_ms, 3000u);  // remainder dropped
  EXPECT_EQ(p->output_ms, 1000u);
  EXPECT_EQ(p->removed_ms, 2000u);
  EXPECT_EQ(p->preparation_ms, 12u);
  EXPECT_FALSE(table.take(id).has_value());
}

TEST(Silence, TablesAreIndependent) {
  local_stt::silence::Table a, b;
  auto id = base::Uuid::v4();
  a.record(id, 64, 32, std::chrono::milliseconds(1));
  EXPECT_FALSE(b.take(id).has_value());
  EXPECT_TRUE(a.take(id).has_value());
}

TEST(Silence, GrownAudioRemovesNothing) {
  local_stt::silence::Table table;
  auto id = base::Uuid::v4();
  table.record(id, 100, 200, std::chrono::milliseconds(0));
  EXPECT_EQ(table.take(id)->removed_ms, 0u);
}

}  // namespace

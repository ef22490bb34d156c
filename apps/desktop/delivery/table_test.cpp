/*
 * Drives the delivery table directly through its steps (dispatch, capture, cancel, forget) and
 * checks what it then says of a session: whether it is wanted, its capture number and its target.
 * Sessions are keyed by exact text, and numbers count up within one table, so a new table starts
 * again at 1. The last two tests check that a job id is accepted for delivery once and that an
 * application's identity includes its launch time.
 */
#include "apps/desktop/delivery/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/frontmost/frontmost_fake.h"

namespace shell::delivery {
namespace {

// Launch time and pid. The fractions .25 and .5 are exact in a double, so equality checks on them
// involve no rounding.
const Target kEditor{1700000000.25, 4100};
const Target kTerminal{1700000100.5, 4200};

TEST(DeliveryTable, StartingAgainOnlyReplacesTheTarget) {
  Delivery table;
  table.start("a", kEditor);
  table.captured("a");
  table.start("b", std::nullopt);
  // Restarting after the capture must keep number 1: an entry made anew would have no number until
  // it was captured again.
  table.start("a", kTerminal);
  EXPECT_EQ(table.eligible("a"), 1u);
  EXPECT_EQ(table.target("a"), kTerminal);
  EXPECT_EQ(table.eligible("b"), std::nullopt);  // never reported capturing
  EXPECT_EQ(table.live().size(), 2u);
}

TEST(DeliveryTable, LifecycleOfASession) {
  struct Case {
    std::string_view name;
    std::function<void(Delivery&)> steps;
    bool wanted;
  } cases[] = {
      {"dispatched only", [](Delivery& t) { t.start("s", kEditor); }, false},
      {"captured", [](Delivery& t) { t.start("s", kEditor); t.captured("s"); }, true},
      {"captured without dispatch", [](Delivery& t) { t.captured("s"); }, true},
      {"canceled", [](Delivery& t) { t.start("s", kEditor); t.captured("s"); t.canceled("s"); }, false},
      {"forgotten before capture", [](Delivery& t) { t.start("s", kEditor); t.forget("s"); t.captured("s"); t.canceled("s"); }, false},
      {"forget keeps a captured session", [](Delivery& t) { t.captured("s"); t.forget("s"); }, true},
      {"another spelling is another session",
       [](Delivery& t) { t.captured("S"); }, false},
      {"evicted by 32 newer sessions",
       [](Delivery& t) {
         t.captured("s");
         // With "s" these make 33 sessions, one more than the table keeps, so the oldest goes; the
         // 31 of the next case make exactly 32.
         for (int i = 0; i < 32; ++i) t.start("n" + std::to_string(i), std::nullopt);
       },
       false},
      {"31 newer sessions keep it",
       [](Delivery& t) {
         t.captured("s");
         for (int i = 0; i < 31; ++i) t.start("n" + std::to_string(i), std::nullopt);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Delivery table;
    c.steps(table);
    EXPECT_EQ(table.wanted("s"), c.wanted);
    EXPECT_EQ(table.eligible("s").has_value(), c.wanted);
  }
}

TEST(DeliveryTable, ForgetRemovesTheEntrySoItsTargetIsGone) {
  Delivery table;
  table.start("s", kEditor);
  table.forget("s");
  EXPECT_EQ(table.target("s"), std::nullopt);
  EXPECT_TRUE(table.live().empty());
}

TEST(DeliveryTable, SequenceNumbersAndNewerSessions) {
  Delivery table;
  table.captured("a");
  table.captured("b");
  EXPECT_EQ(table.eligible("a"), 1u);
  EXPECT_EQ(table.eligible("b"), 2u);
  EXPECT_TRUE(table.newer_than(1));
  // The comparison is strict: 2 is the highest number given, so nothing is newer than it.
  EXPECT_FALSE(table.newer_than(2));
}

TEST(DeliveryTable, AJobIsDeliveredOnceWhateverItsSpelling) {
  Delivery table;
  const auto job = base::Uuid::parse("0f0e0d0c-0b0a-4908-8706-050403020100");
  ASSERT_TRUE(job);
  EXPECT_TRUE(table.mark_delivered(*job));
  for (std::string_view other : {"0f0e0d0c-0b0a-4908-8706-050403020100", "0F0E0D0C-0B0A-4908-8706-050403020100",
                                 "{0f0e0d0c-0b0a-4908-8706-050403020100}", "0f0e0d0c0b0a49088706050403020100"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(table.mark_delivered(*base::Uuid::parse(other)));
  }
}

TEST(DeliveryTable, IdentityComparesLaunchBitForBit) {
  // A quit application whose pid went to another one is a different target.
  EXPECT_FALSE((Target{1700000000.25, 4100} == Target{std::nextafter(1700000000.25, 2e9), 4100}));
  // Ordinary double comparison calls 0.0 and -0.0 equal; only their sign bits differ.
  EXPECT_FALSE((Target{0.0, 4100} == Target{-0.0, 4100}));
  platform::frontmost::FakeFrontmost apps;
  const auto first = apps.launch(4100, 1700000000.25, "Editor");
  EXPECT_TRUE(apps.alive(first));
  apps.quit(4100);
  apps.launch(4100, 1700000500.0, "Other");
  // Pid 4100 is running again, but with a launch time 499.75 seconds later.
  EXPECT_FALSE(apps.alive(first));
  EXPECT_EQ(apps.display_name(first), std::nullopt);
}

}  // namespace
}  // namespace shell::delivery

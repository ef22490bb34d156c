// The floating panel's visibility: what a dictation's snapshot wants, and how the panel follows
// that wish around timed notices, over the in-memory shell and timers on a fake clock.
#include <gtest/gtest.h>

#include "apps/desktop/panel/notices.h"
#include "apps/desktop/panel/shown.h"
#include "base/clock_fake.h"
#include "platform/shell/window_shell_fake.h"

namespace shell {
namespace {

using Json = base::json::Value;

TEST(PanelShown, UpWhileADictationIsUnderWayWithTheDefaultVisibility) {
  const std::pair<Json, bool> cases[] = {
      {Json{{"state", "idle"}}, false},
      {Json{{"state", "requesting"}}, true},
      {Json{{"state", "capturing"}}, true},
      {Json{{"state", "saving"}}, true},
      {Json{{"state", "transcribing"}}, true},
      {Json{{"state", "error"}}, true},
      {Json{{"state", "success"}}, false},
      {Json{{"state", "canceled"}}, false},
      {Json{{"session_id", "x"}}, true},  // no state: nothing says it has settled
      {Json(nullptr), false},
  };
  for (const auto& [snapshot, shown] : cases) EXPECT_EQ(panel_shown(snapshot), shown) << snapshot.dump();
}

class PanelNoticesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.create_window({"overlay", "desktop-overlay.html", "panel", 360, 72, false, false, false})
                    .has_value());
  }
  bool visible() {
    shell_.run_posted();
    return shell_.window("overlay")->visible;
  }
  // Lets `time` pass, in which one notice ends, and waits for its end to reach the page.
  void end_notice(std::chrono::milliseconds time = std::chrono::seconds(1)) {
    const auto before = shell_.emitted().size();
    clock_->advance(time);
    ASSERT_TRUE(shell_.wait_for_events(before + 1));
  }

  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  platform::shell::FakeWindowShell shell_{{}, "fake://"};
  platform::shell::ShellHandle handle_{shell_};
  std::shared_ptr<base::runtime::Timers> timers_ = std::make_shared<base::runtime::Timers>(clock_, "panel timers");
  std::shared_ptr<Notices> notices_ = panel_notices(handle_, timers_);
  Notice timed_{std::nullopt, "Pasted", "", std::chrono::seconds(1), std::nullopt};
};

TEST_F(PanelNoticesTest, TheDictationsWishIsAppliedAtOnceWithoutANotice) {
  notices_->follow(true);
  EXPECT_TRUE(visible());
  notices_->follow(false);
  EXPECT_FALSE(visible());
}

// A dictation that succeeds while its "Pasted" notice runs: the panel stays for the notice and goes
// when it ends; the end of an earlier notice leaves a later one alone.
TEST_F(PanelNoticesTest, ATimedNoticeHoldsThePanelAndItsEndAppliesTheLatestWish) {
  notices_->follow(true);
  notices_->show(timed_);
  notices_->follow(false);
  EXPECT_TRUE(visible());
  end_notice();
  EXPECT_FALSE(visible());

  notices_->show(timed_);
  EXPECT_TRUE(visible());
  clock_->advance(std::chrono::milliseconds(600));
  notices_->show(timed_);
  end_notice(std::chrono::milliseconds(400));  // the first one's end: the second still holds the panel
  EXPECT_TRUE(visible());
  end_notice(std::chrono::milliseconds(600));
  EXPECT_FALSE(visible());

  notices_->follow(true);
  notices_->show(timed_);
  end_notice();
  EXPECT_TRUE(visible());  // still recording
}

TEST_F(PanelNoticesTest, ANoticeWithoutAHoldTimeKeepsNothingUp) {
  notices_->show(Notice{std::nullopt, "Copied", "", std::chrono::milliseconds(0), std::nullopt});
  EXPECT_TRUE(visible());
  notices_->follow(false);
  EXPECT_FALSE(visible());
}

}  // namespace
}  // namespace shell

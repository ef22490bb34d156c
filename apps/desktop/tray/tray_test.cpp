#include "apps/desktop/tray/tray.h"

#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "apps/desktop/app/handlers.h"
#include "apps/desktop/app/testing/shell_fixture.h"
#include "apps/desktop/app/windows.h"
#include "apps/desktop/tray/mark/tray_mark.h"
#include "base/fs/read.h"
#include "base/testing/wait.h"
#include "platform/tray/tray_fake.h"

namespace shell {
namespace {

using platform::shell::Frame;
using platform::shell::Monitor;
using platform::tray::Button;

class TrayTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    app_->tray = tray_;
  }
  Shell::TrayMenu& menu() { return *app_->state->tray_menu; }
  bool menu_shown() const { return windows_->window("tray-menu")->visible; }
  std::size_t menus_sent() const {
    std::size_t n = 0;
    for (const auto& e : windows_->emitted()) n += e.event == "quillo-tray-menu";
    return n;
  }
  // Plays the main thread until the watcher has sent the menu once more.
  bool menu_sent_again(std::size_t before) {
    while (menus_sent() <= before) {
      if (!windows_->wait_for_posted()) return false;
      windows_->run_posted();
    }
    return true;
  }

  std::shared_ptr<platform::tray::FakeTray> tray_ = std::make_shared<platform::tray::FakeTray>();
};

TEST_F(TrayTest, TheIconIsDrawnForThePrimaryDisplaysScale) {
  struct Case {
    std::optional<std::vector<Monitor>> monitors;
    std::uint32_t size;
  };
  const Frame screen{0, 0, 1920, 1080};
  const Case cases[] = {{std::nullopt, 18},
                        {std::vector<Monitor>{{screen, screen, 2.0}}, 36},
                        {std::vector<Monitor>{{screen, screen, 4.0}}, 64},
                        // The display at the desktop's origin is the primary one, wherever it is listed.
                        {std::vector<Monitor>{{{1920, 0, 800, 600}, {1920, 0, 800, 600}, 1.0}, {screen, screen, 2.0}}, 36}};
  for (const auto& c : cases) {
    windows_->set_monitors(c.monitors);
    auto fresh = std::make_shared<platform::tray::FakeTray>();
    app_->tray = fresh;
    menu().icon.set({});
    ASSERT_TRUE(tray::install(app_, nullptr).has_value());
    const auto& item = fresh->installed();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->icon.size, c.size);
    EXPECT_TRUE(item->icon.template_image);
    EXPECT_EQ(item->icon.rgba, tray_mark::draw(c.size, 0, true));
    EXPECT_EQ(item->tooltip, "Pellwick Ziduvid");
    EXPECT_EQ(item->title, "Pellwick Ziduvid");
  }
}

TEST_F(TrayTest, ShowRedrawsOnlyAChangedStateOrSize) {
  ASSERT_TRUE(tray::install(app_, nullptr).has_value());
  tray::show(*app_, 0);  // as installed: nothing to do
  EXPECT_TRUE(tray_->icons().empty());
  tray::show(*app_, 1);
  ASSERT_EQ(tray_->icons().size(), 1u);
  EXPECT_FALSE(tray_->icons().back().template_image);
  EXPECT_EQ(tray_->icons().back().rgba, tray_mark::draw(18, 1, false));
  EXPECT_EQ(tray_->tooltips().back(), "Pellwick Ziduvid \u2014 recording");
  // A tooltip set by a flash stays while the state holds.
  ASSERT_TRUE(tray_->set_tooltip("Pellwick Ziduvid \u2014 transcript copied"));
  tray::show(*app_, 1);
  EXPECT_EQ(tray_->installed()->tooltip, "Pellwick Ziduvid \u2014 transcript copied");
  // The same state on a display of another scale is drawn anew.
  const Frame screen{0, 0, 1920, 1080};
  windows_->set_monitors(std::vector<Monitor>{{screen, screen, 2.0}});
  tray::show(*app_, 1);
  EXPECT_EQ(tray_->icons().back().size, 36u);
  tray::show(*app_, 2);
  EXPECT_TRUE(tray_->icons().back().template_image);
  EXPECT_EQ(tray_->tooltips().back(), "Pellwick Ziduvid \u2014 transcribing");
}

TEST_F(TrayTest, AClickOpensTheMenuAtTheIconAndASecondClickClosesIt) {
  std::size_t sent = menus_sent();
  ASSERT_TRUE(tray::install(app_, open_tray_menu).has_value());
  // An icon at (1800, 1052), 24 × 24, at the bottom of the in-memory 1920 × 1080 screen.
  tray_->place({1800, 1052, 24, 24});
  tray_->click(Button::left, 4242);
  ASSERT_TRUE(menu_sent_again(sent));
  sent = menus_sent();
  EXPECT_TRUE(menu().clicks.visible.load());
  const auto anchor = menu().clicks.anchor();
  EXPECT_TRUE(anchor.monitor);
  EXPECT_EQ(anchor.x, 1800);
  EXPECT_EQ(anchor.y, 1076);
  EXPECT_EQ(anchor.right, 1920);
  EXPECT_EQ(anchor.bottom, 1080);
  // The page measures itself: the window opens above the icon.
  ASSERT_TRUE(tray_menu_measured(*app_, 100, 200).has_value());
  EXPECT_TRUE(menu_shown());
  EXPECT_EQ(windows_->window("tray-menu")->frame.y, 876);
  // Shown with the click's time, so that the window manager lets it take the focus.
  EXPECT_EQ(windows_->window("tray-menu")->shown_at, 4242u);

  // A press on the open menu closes it; its release does not reopen it.
  tray_->event(Button::left, true);
  EXPECT_FALSE(menu_shown());
  EXPECT_FALSE(menu().clicks.visible.load());
  tray_->event(Button::left, false);
  EXPECT_FALSE(menu().clicks.take_request(true));
  // The middle button does nothing; the right one opens the menu as the left one does.
  tray_->click(Button::middle);
  EXPECT_FALSE(menu().clicks.take_request(true));
  tray_->click(Button::right);
  ASSERT_TRUE(menu_sent_again(sent));
  EXPECT_TRUE(menu().clicks.visible.load());
}

TEST_F(TrayTest, APointOutsideEveryDisplayFallsBackToThePrimaryOneAndNoDisplayLeavesNoAnchor) {
  const Frame left{-1280, 0, 1280, 1024}, main{0, 0, 1920, 1080}, work{0, 28, 1920, 1052};
  const std::vector<Monitor> two{{left, left, 1.0}, {main, work, 2.0}};
  const auto inside = tray::anchor_at(two, -10.5, 20.5);
  EXPECT_EQ(inside, (tray::Anchor{true, 1.0, -11, 21, -1280, 0, 0, 1024}));
  const auto outside = tray::anchor_at(two, 5000, 5000);
  EXPECT_EQ(outside, (tray::Anchor{true, 2.0, 5000, 5000, 0, 28, 1920, 1080}));
  EXPECT_FALSE(tray::anchor_at(std::nullopt, 10, 10).monitor);
  EXPECT_FALSE(tray::anchor_at(std::vector<Monitor>{}, 10, 10).monitor);
  // A point past the 32-bit range saturates.
  EXPECT_EQ(tray::anchor_at(two, 1e300, 1).x, INT32_MAX);
}

TEST_F(TrayTest, TheRecordingStartIsKeptUntilTheRecordingEnds) {
  clock_->set_unix_ms(1'700'000'000'000);
  tray::recording(*app_, true);
  clock_->set_unix_ms(1'700'000'005'000);
  tray::recording(*app_, true);  // a second start keeps the first time
  EXPECT_EQ(menu().recording_since.get(), 1'700'000'000'000u);
  tray::recording(*app_, false);
  EXPECT_EQ(menu().recording_since.get(), std::nullopt);
}

TEST_F(TrayTest, AFlashShowsItsTextForThreeSecondsThenTheStatesTooltip) {
  ASSERT_TRUE(tray::install(app_, nullptr).has_value());
  tray::flash(*app_, "Pellwick Ziduvid \u2014 transcript copied");
  windows_->run_posted();
  EXPECT_EQ(tray_->installed()->tooltip, "Pellwick Ziduvid \u2014 transcript copied");
  clock_->advance(tray::kFlashFor);
  // The timer posts the restored tooltip to the main thread.
  while (tray_->installed()->tooltip != "Pellwick Ziduvid") {
    ASSERT_TRUE(windows_->wait_for_posted());
    windows_->run_posted();
  }
  EXPECT_EQ(tray_->icons().size(), 0u) << "the picture is not touched";
}

TEST_F(TrayTest, MenuClosesWhenItLosesFocus) {
  menu().clicks.visible.store(true);
  windows_->show("tray-menu");
  platform::shell::WindowEvent lost;
  lost.kind = platform::shell::WindowEvent::Kind::focus_lost;
  EXPECT_FALSE(window_event(app_, "tray-menu", lost));
  EXPECT_FALSE(menu_shown());
  EXPECT_FALSE(menu().clicks.visible.load());
}

TEST_F(TrayTest, AnIconThatCannotBeShownIsUnavailable) {
  tray_->fail_install_with("The tray icon could not be shown.");
  EXPECT_EQ(tray::install(app_, nullptr), std::unexpected(std::string(tray::kUnavailable)));
  EXPECT_FALSE(menu().installed.load());
  app_->tray = nullptr;
  EXPECT_EQ(tray::install(app_, nullptr), std::unexpected(std::string(tray::kUnavailable)));
}

// Whether the thread `tid` of this process sleeps now (state S in its stat line), waited for up to
// 30 seconds of real time: a loaded machine may take long to get the thread there.
bool comes_to_sleep(pid_t tid) {
  const auto stat = std::filesystem::path("/proc/self/task") / std::to_string(tid) / "stat";
  const auto until = std::chrono::steady_clock::now() + base::testing::kWait;
  while (std::chrono::steady_clock::now() < until) {
    auto line = base::fs::read_file(stat);
    // The state follows the name in parentheses, which may itself hold spaces.
    if (!line) return false;
    const auto paren = line->rfind(')');
    if (paren != std::string::npos && paren + 2 < line->size() && (*line)[paren + 2] == 'S') return true;
    std::this_thread::yield();
  }
  return false;
}

// The tray's icon and watcher loops ask the dictation strand, and the owner joins them before the
// strand: an ask still queued when stop is requested must answer then, not when the strand's join
// drops its queue, or the loop's join never ends.
TEST(DictationStrandTest, AnAskQueuedWhenStopIsRequestedAnswersNothingBeforeTheJoin) {
  DictationStrand strand;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(strand.post([&started, released](DictationState&) {
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();
  std::atomic<pid_t> asker{0};
  auto answer = std::async(std::launch::async, [&] {
    asker.store(gettid());
    return strand.ask([](DictationState&) { return 1; });
  });
  while (asker.load() == 0) std::this_thread::yield();
  // The asker sleeps only in the ask's wait, with its task queued behind the one that runs.
  EXPECT_TRUE(comes_to_sleep(asker.load()));
  strand.request_stop();
  const bool answered = answer.wait_for(base::testing::kWait) == std::future_status::ready;
  release.set_value();
  strand.join();
  EXPECT_TRUE(answered) << "the ask waited for the join";
  EXPECT_EQ(answer.get(), std::nullopt);
}

}  // namespace
}  // namespace shell

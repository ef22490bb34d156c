/*
 * Drives watch_turn and icon_turn one turn at a time on the test's own thread, against a recording
 * host and a fake clock. Clicks, signals and host live in the fixture, so a request or
 * notification left behind by one turn is what the next turn meets. Results are read from the
 * host's records and from the refresh signal, which a watcher turn raises only after it has
 * gathered.
 */
#include "apps/desktop/tray/menu/watcher.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/clock_fake.h"

namespace shell::tray {
namespace {

// Records every gathering, store, opening and icon change; `next` is what the next gathering finds.
class HostFake final : public Host {
 public:
  bool quitting() override { return quit; }
  std::optional<Facts> facts() override { return stored; }
  void store(Facts f) override {
    stored = std::move(f);
    ++stores;
  }
  // Ignores the previous facts, so a test decides through `next` alone whether the watcher sees a
  // change.
  Facts gather(const Facts&, bool opening) override {
    gathered.push_back(opening);
    return next;
  }
  void open(const Facts& f) override { opened.push_back(f); }
  Phase phase() override { return current; }
  void show(std::uint8_t state) override { shown.push_back(state); }

  bool quit = false;
  Facts next;
  Phase current = Phase::Ready;
  // Empty at first, as before a first gathering, so the first turn stores whatever it finds.
  std::optional<Facts> stored;
  int stores = 0;
  std::vector<bool> gathered;
  std::vector<Facts> opened;
  std::vector<std::uint8_t> shown;
};

class WatcherTest : public testing::Test {
 protected:
  // One turn whose wait ends at once: by the wake when one was given, else by the timer.
  bool turn() { return watch_turn(host_, clicks_, signals_, clock_, clock_.now(), stop_.get_token()); }
  // Pins before notifying, the order on_click in tray.cpp also keeps: the request must be there
  // when the wake is taken.
  void click() {
    clicks_.pin(Anchor{});
    signals_.wake.notify();
  }

  HostFake host_;
  Clicks clicks_;
  Signals signals_;
  base::FakeClock clock_;
  std::stop_source stop_;
};

TEST_F(WatcherTest, AWokenTurnOpensTheRequestedMenuOnceAndStoresOnlyChanges) {
  host_.next.sounds = true;
  click();
  ASSERT_TRUE(turn());
  EXPECT_EQ(host_.gathered, std::vector<bool>{true});
  ASSERT_EQ(host_.opened.size(), 1u);
  EXPECT_TRUE(host_.opened[0].sounds);
  EXPECT_EQ(host_.stores, 1);
  // The refresh follows a completed gathering whether or not the facts were stored.
  EXPECT_TRUE(signals_.refresh.try_take());

  // Woken again without a click: the same facts are neither stored again nor shown.
  signals_.wake.notify();
  ASSERT_TRUE(turn());
  EXPECT_EQ(host_.gathered, (std::vector<bool>{true, false}));
  EXPECT_EQ(host_.opened.size(), 1u);
  EXPECT_EQ(host_.stores, 1);
  // An unchanged menu still opens when asked for.
  click();
  ASSERT_TRUE(turn());
  EXPECT_EQ(host_.opened.size(), 2u);
  EXPECT_EQ(host_.stores, 1);
}

TEST_F(WatcherTest, ATimerTurnLeavesTheClicksRequestForTheWakeThatFollows) {
  // Pins without the notify that click() adds, so a request is pending while nothing wakes the
  // watcher.
  clicks_.pin(Anchor{});
  ASSERT_TRUE(turn());  // the two seconds ran out before the click's wake came
  EXPECT_EQ(host_.gathered, std::vector<bool>{false});
  EXPECT_TRUE(host_.opened.empty());
  signals_.wake.notify();
  ASSERT_TRUE(turn());
  EXPECT_EQ(host_.gathered, (std::vector<bool>{false, true}));
  EXPECT_EQ(host_.opened.size(), 1u);
}

TEST_F(WatcherTest, WhileQuittingBothLoopsIdleAndCarryOnWhenTheQuitIsAbandoned) {
  host_.quit = true;
  host_.current = Phase::Recording;
  click();
  ASSERT_TRUE(turn());
  EXPECT_TRUE(host_.gathered.empty());
  EXPECT_FALSE(signals_.refresh.try_take());
  // The quitting watcher raised no refresh, so the icon loop is woken by hand; its turn would
  // otherwise keep waiting.
  signals_.refresh.notify();
  ASSERT_TRUE(icon_turn(host_, signals_, stop_.get_token()));
  EXPECT_TRUE(host_.shown.empty());

  host_.quit = false;
  // The quitting turn returned before take_request, so the click's request is still pending and
  // this wake lets it through.
  signals_.wake.notify();
  ASSERT_TRUE(turn());
  EXPECT_EQ(host_.opened.size(), 1u) << "the click made while quitting opens the menu afterwards";
  // No refresh is given by hand here: the one from the watcher turn just above wakes the icon
  // loop.
  ASSERT_TRUE(icon_turn(host_, signals_, stop_.get_token()));
  EXPECT_EQ(host_.shown, std::vector<std::uint8_t>{1});
}

TEST_F(WatcherTest, TheIconFollowsThePhase) {
  const std::pair<Phase, std::uint8_t> cases[] = {{Phase::Starting, 0}, {Phase::Ready, 0},   {Phase::Opening, 1},
                                                  {Phase::Recording, 1}, {Phase::Working, 2}, {Phase::Failed, 3}};
  for (const auto& [phase, state] : cases) {
    host_.current = phase;
    signals_.refresh.notify();
    ASSERT_TRUE(icon_turn(host_, signals_, stop_.get_token()));
    EXPECT_EQ(host_.shown.back(), state) << static_cast<int>(phase);
  }
}

TEST_F(WatcherTest, BothLoopsEndOnStop) {
  // With the stop already requested, watch_turn leaves right after its wait, before any gathering,
  // and icon_turn's wait ends without a refresh.
  stop_.request_stop();
  EXPECT_FALSE(turn());
  EXPECT_FALSE(icon_turn(host_, signals_, stop_.get_token()));
  EXPECT_TRUE(host_.gathered.empty());
}

}  // namespace
}  // namespace shell::tray

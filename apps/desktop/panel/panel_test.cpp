// The floating panel's wanted visibility, the watchdog's health, the recovery files and the toned
// notices, over the in-memory shell and timers on a fake clock.
#include <gtest/gtest.h>

#include <condition_variable>

#include "apps/desktop/panel/health.h"
#include "apps/desktop/panel/notices.h"
#include "apps/desktop/panel/recovery.h"
#include "apps/desktop/panel/shown.h"
#include "apps/desktop/storage/atomic_json.h"
#include "base/clock_fake.h"
#include "base/fs/read.h"
#include "base/testing/temp_dir.h"
#include "platform/shell/window_shell_fake.h"

namespace shell {
namespace {

using Json = base::json::Value;
using namespace std::chrono_literals;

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
  };
  for (const auto& [snapshot, shown] : cases) EXPECT_EQ(panel_shown(PanelFacts{}, snapshot), shown) << snapshot.dump();
}

// The six rules, the first that applies deciding.
TEST(PanelShown, TheFirstRuleThatAppliesDecides) {
  const Json capturing{{"state", "capturing"}, {"session_id", "a"}};
  const Json idle{{"state", "idle"}, {"session_id", "a"}};
  const Json transcribing{{"state", "transcribing"}, {"session_id", "a"}};
  const Json without_id{{"state", "capturing"}};
  struct Case {
    const char* name;
    PanelFacts facts;
    Json snapshot;
    bool shown;
  };
  const Case cases[] = {
      {"1 probe, even with a notice", {.probe = true, .visibility = "always", .notice_running = true}, capturing, false},
      {"2 off, even with a notice", {.visibility = "off", .notice_running = true}, capturing, false},
      {"3 a notice keeps it up", {.notice_running = true, .dismissed = Json("a")}, idle, true},
      {"4 idle with recording", {}, idle, false},
      {"4 idle with always", {.visibility = "always"}, idle, true},
      {"5 pasted while transcribing", {.pasted = true}, transcribing, false},
      {"5 pasted while transcribing, always", {.visibility = "always", .pasted = true}, transcribing, true},
      {"5 not pasted yet", {}, transcribing, true},
      {"5 needs a session id", {.pasted = true}, Json{{"state", "transcribing"}}, true},
      {"6 dismissed", {.dismissed = Json("a")}, capturing, false},
      {"6 another dictation dismissed", {.dismissed = Json("b")}, capturing, true},
      {"6 dismissed without an id", {.dismissed = Json(nullptr)}, without_id, false},
      {"6 nothing dismissed", {}, capturing, true},
  };
  for (const auto& c : cases) EXPECT_EQ(panel_shown(c.facts, c.snapshot), c.shown) << c.name;
}

using panel_health::Health;
using panel_health::Step;

// One pass whose challenge reaches the page at once.
panel_health::Pass ask(Health& h, std::chrono::nanoseconds now, bool wanted = true) {
  const auto p = h.pass(now, wanted);
  if (p.step == Step::challenge) h.deliver(now, p.nonce);
  return p;
}

TEST(PanelHealth, ASilentPageIsChallengedAgainThenReloadedThenDestroyed) {
  Health h;
  h.ready();
  std::vector<std::pair<Step, std::uint64_t>> steps;
  for (int pass = 0; pass <= 12; ++pass) {
    const auto p = ask(h, std::chrono::seconds(2 * pass));
    steps.emplace_back(p.step, p.nonce);
    if (p.step != Step::challenge) h.ready();  // made again, it loads and listens, and stays silent
  }
  // Challenged with the same nonce until 8 s went unanswered: reload; then a new challenge, and
  // 8 s later destroy, and again every further 8 s.
  const std::pair<Step, std::uint64_t> c1{Step::challenge, 1}, c2{Step::challenge, 2}, c3{Step::challenge, 3};
  const std::vector<std::pair<Step, std::uint64_t>> expected = {
      c1, c1, c1, c1, {Step::reload, 0}, c2, c2, c2, c2, {Step::destroy, 0}, c3, c3, c3};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(ask(h, 26s).step, Step::challenge);
  const auto destroyed = ask(h, 28s);
  EXPECT_EQ(destroyed.step, Step::destroy);
  EXPECT_EQ(destroyed.missed, 8s);
  EXPECT_FALSE(destroyed.gone);
  EXPECT_EQ(h.escalations, 3u);
  h.ready();

  // An answer to the current challenge returns the next escalation to reload; a stale one does not.
  const auto challenge = ask(h, 30s);
  h.acknowledge(challenge.nonce - 1);
  EXPECT_EQ(h.escalations, 3u);
  h.acknowledge(challenge.nonce);
  EXPECT_EQ(h.escalations, 0u);
  EXPECT_FALSE(h.pending_nonce);
  Step last = Step::none;
  for (int pass = 16; last == Step::none || last == Step::challenge; ++pass) last = ask(h, std::chrono::seconds(2 * pass)).step;
  EXPECT_EQ(last, Step::reload);
}

// Late is not silent: time before the challenge reached a listening page is not the page's, and a
// page still loading is given its own, longer limit; a page whose process ended is made again at
// once, and while the panel is not wanted that climbs no escalation.
TEST(PanelHealth, ALatePageIsNotTornDownAndAnEndedOneIsMadeAgainAtOnce) {
  {
    SCOPED_TRACE("a challenge held up 10 s on its way");
    Health h;
    h.ready();
    const auto first = h.pass(0s, true);
    for (int pass = 1; pass <= 5; ++pass) EXPECT_EQ(h.pass(std::chrono::seconds(2 * pass), true).step, Step::challenge);
    h.deliver(10s, first.nonce);
    EXPECT_EQ(h.pass(12s, true).step, Step::challenge);
    h.acknowledge(first.nonce);
    EXPECT_EQ(h.escalations, 0u);
  }
  {
    SCOPED_TRACE("a page loading for 28 s, then answering");
    Health h;
    h.loading(0s);
    std::uint64_t nonce = 0;
    for (int pass = 0; pass <= 14; ++pass) {
      const auto p = ask(h, std::chrono::seconds(2 * pass));
      ASSERT_EQ(p.step, Step::challenge) << pass;
      nonce = p.nonce;
    }
    h.ready();
    EXPECT_EQ(ask(h, 30s).step, Step::challenge);
    h.acknowledge(nonce);
    EXPECT_EQ(h.escalations, 0u);
  }
  {
    SCOPED_TRACE("a page that never finishes loading");
    Health h;
    h.loading(0s);
    for (int pass = 0; pass < 15; ++pass) ASSERT_EQ(ask(h, std::chrono::seconds(2 * pass)).step, Step::challenge);
    const auto p = ask(h, 30s);
    EXPECT_EQ(p.step, Step::reload);
    EXPECT_EQ(p.missed, 30s);
  }
  {
    SCOPED_TRACE("a page whose process ended");
    Health h;
    h.ready();
    EXPECT_EQ(ask(h, 0s).step, Step::challenge);
    h.ended();
    const auto wanted = ask(h, 1s);
    EXPECT_EQ(wanted.step, Step::destroy);
    EXPECT_TRUE(wanted.gone);
    EXPECT_EQ(h.escalations, 1u);
    h.ready();
    h.acknowledge(ask(h, 3s).nonce);
    EXPECT_EQ(ask(h, 5s, false).step, Step::none);
    h.ended();
    EXPECT_EQ(ask(h, 6s, false).step, Step::destroy);
    EXPECT_EQ(ask(h, 7s, false).step, Step::none);
    EXPECT_EQ(h.escalations, 0u);
  }
}

// Passes every second from `from` to `to`, the panel wanted or not; each page made again ends at
// once, before it answers anything (having said it is ready, or not). The seconds at which a page
// was made again.
std::vector<int> rounds_of_an_ending_page(Health& h, int from, int to, bool wanted, bool says_ready = false) {
  std::vector<int> rounds;
  for (int s = from; s <= to; ++s) {
    const auto p = ask(h, std::chrono::seconds(s), wanted);
    EXPECT_NE(p.step, Step::challenge) << s;  // nothing lives there to ask
    if (p.step == Step::none) continue;
    EXPECT_EQ(p.step, Step::destroy) << s;
    EXPECT_TRUE(p.gone) << s;
    rounds.push_back(s);
    if (says_ready) h.ready();
    h.ended();
  }
  return rounds;
}

TEST(PanelHealth, APageThatEndsAtEveryStartIsMadeAgainAfterAGrowingPauseUntilOneAnswers) {
  Health h;
  h.ready();
  h.acknowledge(ask(h, 0s).nonce);
  h.ended();
  // The first round at once; then 1 s, doubling, up to 5 minutes; wanted all along.
  EXPECT_EQ(rounds_of_an_ending_page(h, 1, 1200, true),
            (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 812, 1112}));
  EXPECT_EQ(h.rebuild_due(), std::chrono::seconds(1412));  // when the watchdog is to wake for it

  // The page made then lives and answers: the next end is made again at once, the pause starting over.
  EXPECT_EQ(ask(h, 1412s).step, Step::destroy);
  h.ready();
  h.acknowledge(ask(h, 1413s).nonce);
  EXPECT_FALSE(h.rebuild_due());
  h.ended();
  EXPECT_EQ(rounds_of_an_ending_page(h, 1414, 1422, true), (std::vector<int>{1414, 1415, 1417, 1421}));

  // Saying it is ready is not answering: pages that die right after it are still paced.
  EXPECT_EQ(rounds_of_an_ending_page(h, 1423, 1460, true, /*says_ready=*/true), (std::vector<int>{1429, 1445}));
}

TEST(PanelHealth, WhileThePanelIsNotWantedAnEndedPageIsMadeAgainAFewTimesThenLeftUntilItIsWanted) {
  Health h;
  h.ready();
  EXPECT_EQ(ask(h, 0s, false).step, Step::none);
  h.ended();
  EXPECT_EQ(rounds_of_an_ending_page(h, 1, 100, false), (std::vector<int>{1, 2, 4}));
  EXPECT_TRUE(h.gone);
  EXPECT_FALSE(h.rebuild_due());  // nothing to wake for

  // A dictation wants the panel: made again at once, and again as the pause allows.
  EXPECT_EQ(rounds_of_an_ending_page(h, 101, 110, true), (std::vector<int>{101, 109}));
  // The pause set while it was wanted is not waited out by the next dictation that wants it.
  EXPECT_EQ(rounds_of_an_ending_page(h, 111, 112, false), (std::vector<int>{}));
  EXPECT_EQ(rounds_of_an_ending_page(h, 113, 113, true), (std::vector<int>{113}));
  // No longer wanted, it gets its few rounds in a row again.
  EXPECT_EQ(rounds_of_an_ending_page(h, 114, 1000, false), (std::vector<int>{145, 209, 337}));
}

TEST(PanelHealth, APageThatAnswersNeverEscalatesAndAnUnwantedPanelIsNotChallenged) {
  Health h;
  h.ready();
  for (int pass = 0; pass < 20; ++pass) {
    const auto p = ask(h, std::chrono::seconds(2 * pass));
    ASSERT_EQ(p.step, Step::challenge);
    EXPECT_EQ(p.nonce, static_cast<std::uint64_t>(pass + 1));
    h.acknowledge(p.nonce);
  }
  EXPECT_EQ(h.pass(40s, false).step, Step::none);
  EXPECT_FALSE(h.pending_nonce);
}

TEST(PanelHealth, AGapOfMoreThanFiveSecondsBetweenPassesIsNotHeldAgainstThePage) {
  for (const auto& [gap, cleared] : {std::pair{5001ms, true}, std::pair{5000ms, false}}) {
    Health h;
    h.ready();
    ask(h, 0s);
    h.pass(std::chrono::duration_cast<std::chrono::nanoseconds>(gap), true);
    EXPECT_EQ(h.unanswered == std::chrono::nanoseconds::zero(), cleared) << gap.count();
    EXPECT_EQ(h.pending_nonce == 1u, !cleared) << gap.count();
  }
}

TEST(PanelHealth, TheWishChangeIsReported) {
  Health h;
  EXPECT_TRUE(h.visibility(0s, true));
  EXPECT_FALSE(h.visibility(1s, true));
  EXPECT_TRUE(h.visibility(2s, false));
}

TEST(PanelRecovery, TheDiagnosticsKeepTheLast64RecordsAndAnObjectBecomesAnArray) {
  base::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "State");
  std::mutex files;
  const auto diagnostics = dir.path() / "State" / "panel-diagnostics.json";
  ASSERT_TRUE(storage::atomic_json(diagnostics, R"({"at_ms":1,"reason":"x","accepted":true})").has_value());
  panel_recovery::write_record(dir.path(), files, 5, "watchdog_started", true);
  EXPECT_EQ(base::fs::read_file(diagnostics).value_or(""), R"([{"at_ms":5,"reason":"watchdog_started","accepted":true}])");
  for (std::uint64_t i = 0; i < 70; ++i) panel_recovery::write_record(dir.path(), files, 100 + i, "unresponsive_reload", false);
  auto list = Json::parse(base::fs::read_file(diagnostics).value_or("null"));
  ASSERT_EQ(list.size(), 64u);
  EXPECT_EQ(list.front()["at_ms"], 106);
  EXPECT_EQ(list.back()["at_ms"], 169);
  EXPECT_EQ(base::fs::read_file(dir.path() / "State" / "panel-recovery.json").value_or(""),
            R"({"at_ms":169,"reason":"unresponsive_reload","accepted":false})");
}

class PanelNoticesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell_.create_window({.label = "overlay", .page = "desktop-overlay.html", .title = "panel",
                                      .visible = false, .focusable = false})
                    .has_value());
  }
  bool visible() {
    shell_.run_posted();
    return shell_.window("overlay")->visible;
  }
  void show(const Notice& n) {
    notices_->show(n);
    shell_.run_posted();
  }
  // Lets `time` pass, in which one notice ends, and waits for its end to apply the wish: the
  // watchdog told, then the show or hide queued for the main thread.
  void end_notice(std::chrono::milliseconds time = 1s) {
    {
      std::unique_lock lock(mutex_);
      const auto before = accounted_;
      clock_->advance(time);
      ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return accounted_ > before; }));
    }
    ASSERT_TRUE(shell_.wait_for_posted());
  }
  void follow(bool wanted) {
    {
      std::lock_guard lock(mutex_);
      wish_ = wanted;
    }
    notices_->follow(wanted);
  }

  std::shared_ptr<base::FakeClock> clock_ = std::make_shared<base::FakeClock>();
  platform::shell::FakeWindowShell shell_{{}, "fake://"};
  platform::shell::ShellHandle handle_{shell_};
  std::shared_ptr<base::runtime::Timers> timers_ = std::make_shared<base::runtime::Timers>(clock_, "panel timers");
  std::shared_ptr<panel::PanelState> panel_ = std::make_shared<panel::PanelState>();
  std::mutex mutex_;
  std::condition_variable cv_;
  int accounted_ = 0;
  bool wish_ = false;
  bool allowed_ = true;
  std::shared_ptr<Notices> notices_ = toned_notices(
      handle_, timers_, clock_, panel_,
      PanelHooks{.allowed = [this] { return allowed_; },
                 .is_current = [](const std::string& s) { return s == "current"; },
                 .wanted =
                     [this] {
                       std::lock_guard lock(mutex_);
                       return wish_;
                     },
                 .place = [] {},
                 .account =
                     [this](bool) {
                       std::lock_guard lock(mutex_);
                       ++accounted_;
                       cv_.notify_all();
                     }});
  Notice timed_{std::nullopt, "Pasted", "", 1s, std::string("done")};
};

TEST_F(PanelNoticesTest, TheDictationsWishIsAppliedAtOnceWithoutANotice) {
  follow(true);
  EXPECT_TRUE(visible());
  follow(false);
  EXPECT_FALSE(visible());
}

// A dictation that succeeds while its "Pasted" notice runs: the panel stays for the notice and goes
// when it ends; the end of an earlier notice leaves a later one alone.
TEST_F(PanelNoticesTest, ATimedNoticeHoldsThePanelAndItsEndAppliesTheLatestWish) {
  follow(true);
  show(timed_);
  EXPECT_TRUE(panel_->notice_running(clock_->now()));
  EXPECT_EQ(shell_.emitted().back().payload,
            R"({"detail":"","ms":1000,"session_id":null,"text":"Pasted","tone":"done"})");
  {
    std::lock_guard lock(mutex_);
    wish_ = false;
  }
  EXPECT_TRUE(visible());
  end_notice();
  EXPECT_FALSE(visible());
  EXPECT_FALSE(panel_->notice_running(clock_->now()));

  show(timed_);
  EXPECT_TRUE(visible());
  clock_->advance(600ms);
  show(timed_);
  const auto events = shell_.emitted().size();
  clock_->advance(400ms);  // the first one's end: the second still holds the panel
  EXPECT_TRUE(visible());
  EXPECT_TRUE(panel_->notice_running(clock_->now()));
  end_notice(600ms);
  EXPECT_FALSE(visible());
  EXPECT_EQ(shell_.emitted().size(), events);  // a notice ends on the page by its own ms

  follow(true);
  show(timed_);
  end_notice();
  EXPECT_TRUE(visible());  // still recording
}

TEST_F(PanelNoticesTest, ANoticeWithoutAHoldTimeKeepsNothingUp) {
  show(Notice{std::nullopt, "Copied", "", 0ms, std::nullopt});
  EXPECT_TRUE(visible());
  EXPECT_FALSE(panel_->notice_until());
  follow(false);
  EXPECT_FALSE(visible());
}

TEST_F(PanelNoticesTest, ANoticeForAnotherDictationOrWhenNotAllowedIsNotShown) {
  show(Notice{std::string("other"), "Pasted", "", 1s, std::nullopt});
  allowed_ = false;
  show(timed_);
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_FALSE(visible());
  EXPECT_EQ(panel_->notice_generation.load(), 0u);
  allowed_ = true;
  show(Notice{std::string("current"), "Pasted", "", 1s, std::nullopt});
  EXPECT_EQ(shell_.emitted().size(), 1u);
  ASSERT_TRUE(shell_.destroy("overlay"));
  show(timed_);
  EXPECT_EQ(panel_->notice_generation.load(), 1u);  // no panel: nothing raised
}

}  // namespace
}  // namespace shell

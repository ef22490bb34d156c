/*
 * Runs deliver() and the clipboard helpers against fakes, then checks what is left on the
 * clipboard, which pastes were sent and which sentence is reported. World holds the fakes, the
 * hooks and the flags they read. A test arranges these, then run() calls deliver() on a worker
 * thread while the test thread moves the fake clock to each deadline, so waits of many seconds
 * need no real waiting. Callbacks set on the fake keyboard change the world in the middle of a
 * delivery. The last tests call the clipboard helpers directly, without a World.
 */
#include "apps/desktop/delivery/paste.h"

#include <gtest/gtest.h>

#include <future>

#include "apps/desktop/delivery/clipboard.h"
#include "base/clock_fake.h"
#include "platform/clipboard/clipboard_fake.h"
#include "platform/frontmost/frontmost_fake.h"
#include "platform/paste/paste_fake.h"

namespace shell::delivery {
namespace {

using namespace std::chrono_literals;
using Types = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Both the pid handed to deliver() as its own and the pid of one launched application, so a target
// with this pid means dictating into the application itself.
constexpr std::int32_t kSelf = 77;

// The world a delivery runs in: three applications with the editor in front, the clipboard, the
// keyboard, a fake clock and hooks that say yes.
struct World {
  // The hooks capture `this`, so a World has to stay where it was built for as long as a delivery
  // may call them.
  World() {
    editor_ = apps_.launch(4100, 1700000000.25, "Editor");
    apps_.launch(4200, 1700000100.5, "Terminal");
    apps_.launch(kSelf, 1699999999.0, "Pellwick Ziduvid");
    apps_.bring_to_front(4100);
    hooks_.wanted = [this] { return wanted_.load(); };
    hooks_.superseded = [this] { return superseded_.load(); };
    hooks_.extended_wait = [this] { return extended_.load(); };
    hooks_.prompt_release = [this] { ++prompts_; };
    hooks_.replacement_valid = [this] { return replacement_valid_.load(); };
    hooks_.stage = [this](std::string_view name) {
      // The hook runs on the delivering thread while stages() reads from the test thread.
      std::lock_guard lock(mutex_);
      stages_.emplace_back(name);
    };
  }

  Desktop desktop() {
    // Desktop refers to the fakes rather than owning them, so the World must outlive each delivery
    // and any Restore it hands over.
    return Desktop{board_, apps_, keys_, clock_, kSelf, [this](const Target&) { return secure_field_.load(); }};
  }
  // Runs `body` on its own thread and moves the fake clock to each deadline it sleeps for.
  template <typename F>
  auto pumped(F body) {
    return pump(std::async(std::launch::async, std::move(body)));
  }
  template <typename T>
  T pump(std::future<T> done) {
    // A zero wait only asks whether the body has finished; the real pause is the wait for a
    // sleeper below.
    while (done.wait_for(0ms) != std::future_status::ready) {
      // The 20ms limit lets the loop look at the future again when the body ends, or blocks on
      // something else, without sleeping on the fake clock.
      if (clock_.wait_for_waiters(1, 20ms)) {
        // The clock jumps exactly to the next deadline and never backwards; a deadline already
        // reached needs no advance.
        if (auto next = clock_.next_deadline(); next && *next > clock_.now()) clock_.advance(*next - clock_.now());
      }
    }
    return done.get();
  }
  // Runs the procedure as pumped() does.
  std::expected<Outcome, std::string> run(std::optional<Target> target, std::string text = "hello there",
                                          bool preserve = false, bool is_private = false) {
    auto desktop = this->desktop();
    // Capturing locals by reference works because pumped() returns only after the worker has
    // produced its result.
    return pumped([&] { return deliver(desktop, target, text, preserve, is_private, hooks_); });
  }
  std::vector<std::string> stages() {
    std::lock_guard lock(mutex_);
    return stages_;
  }

  platform::clipboard::FakeClipboard board_;
  platform::frontmost::FakeFrontmost apps_;
  platform::paste::FakePaste keys_;
  base::FakeClock clock_;
  Hooks hooks_;
  Target editor_;
  // Atomic because the worker's hooks read them while the test thread, or a callback of a fake,
  // may write them.
  std::atomic<bool> wanted_{true}, superseded_{false}, extended_{false}, replacement_valid_{true}, secure_field_{false};
  std::atomic<int> prompts_{0};
  std::mutex mutex_;
  std::vector<std::string> stages_;
};

class PasteTest : public testing::Test, public World {};

TEST_F(PasteTest, PastesIntoTheTargetWithEveryStageInOrder) {
  auto outcome = run(editor_);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->copied);
  EXPECT_TRUE(outcome->pasted);
  EXPECT_EQ(outcome->message, kPasteSent);
  EXPECT_EQ(keys_.pastes(), std::vector<std::int32_t>{4100});
  EXPECT_EQ(stages(), (std::vector<std::string>{"clipboard_written", "modifier_wait_finished", "keys_released",
                                                "foreground_ready", "paste_sent"}));
  // With no key held the wait ends at once, so the user is not asked to release anything.
  EXPECT_EQ(prompts_, 0);
  EXPECT_EQ(board_.paste("UTF8_STRING"), "hello there");
}

// Each reason not to paste, with the sentence the user sees; the text stays on the clipboard.
TEST_F(PasteTest, EveryReasonNotToPasteInItsOrder) {
  struct Case {
    std::string_view name;
    std::function<void(World&)> arrange;
    std::string_view message;
  };
  // Each case breaks one condition, except the one that has secure input and a closed target
  // together to fix which sentence wins.
  const Case cases[] = {
      {"no right to post", [](World& t) { t.keys_.set_may_post(false); }, kNoPostAccess},
      {"secure input", [](World& t) { t.keys_.set_secure_input(true); }, kSecureInput},
      {"secure input outranks no target", [](World& t) { t.keys_.set_secure_input(true); t.apps_.quit(4100); },
       kSecureInput},
      {"target quit", [](World& t) { t.apps_.quit(4100); }, kTargetClosed},
      {"target pid reused by another launch",
       [](World& t) {
         // The pid stays 4100 but the launch time moves from 1700000000.25 to 1700000999.0, so a
         // match on pid alone would paste into the wrong application.
         t.apps_.quit(4100);
         t.apps_.launch(4100, 1700000999.0, "Other");
         t.apps_.bring_to_front(4100);
       },
       kTargetClosed},
      {"discarded while waiting for keys",
       [](World& t) {
         t.keys_.set_keys_held(true);
         // Withdrawn only at the first key query, after the text is on the clipboard. Were it
         // false from the start, deliver() would return an error instead of an Outcome.
         t.keys_.on_keys_query([&t] { t.wanted_ = false; });
       },
       kNotWanted},
      {"user copied while keys were held",
       [](World& t) {
         t.keys_.set_keys_held(true);
         t.keys_.on_keys_query([&t] {
           // The user's copy leaves exactly one type, so later queries in the same wait do not
           // copy again.
           if (t.board_.types().size() != 1) t.board_.copy(Types{{"UTF8_STRING", "mine"}});
         });
       },
       kClipboardChanged},
      {"keys held for six seconds", [](World& t) { t.keys_.set_keys_held(true); }, kKeysHeld},
      {"selection changed", [](World& t) { t.replacement_valid_ = false; }, kSelectionChanged},
      {"target behind, newer dictation", [](World& t) { t.apps_.bring_to_front(4200); t.superseded_ = true; },
       kSuperseded},
      {"target behind, activation refused",
       [](World& t) {
         t.apps_.bring_to_front(4200);
         t.apps_.refuse_activation(true);
       },
       kFocusRefused},
      {"focused field is secure", [](World& t) { t.secure_field_ = true; }, kSecureField},
      {"keystroke could not be sent", [](World& t) { t.keys_.set_send_fails(true); }, kPasteNotSent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World for each case keeps one arrangement from leaking into the next.
    World t;
    c.arrange(t);
    auto outcome = t.run(t.editor_);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_TRUE(outcome->copied);
    EXPECT_FALSE(outcome->pasted);
    EXPECT_EQ(outcome->message, c.message);
    if (c.message != kClipboardChanged) {
      EXPECT_EQ(t.board_.paste("UTF8_STRING"), "hello there");
    } else {
      EXPECT_EQ(t.board_.paste("UTF8_STRING"), "mine");  // the user's copy is left alone
    }
  }
}

TEST_F(PasteTest, NoTargetOrThisApplicationOnlyCopies) {
  // Neither having no target nor targeting pid 77 may send a keystroke; both report the same
  // sentence.
  for (auto target : {std::optional<Target>(), std::optional<Target>(Target{1699999999.0, kSelf})}) {
    auto outcome = run(target);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->message, kNoTarget);
  }
  EXPECT_TRUE(keys_.pastes().empty());
}

TEST_F(PasteTest, FailuresBeforeTheClipboardIsWrittenAreErrors) {
  board_.copy(Types{{"UTF8_STRING", "mine"}});
  // Refused before anything is written, so the user's clipboard must be untouched.
  wanted_ = false;
  EXPECT_EQ(run(editor_), std::unexpected(std::string(kDiscardedBeforeInsert)));
  EXPECT_EQ(board_.paste("UTF8_STRING"), "mine");
  wanted_ = true;
  board_.lose_next_replace();
  EXPECT_EQ(run(editor_), std::unexpected(std::string(kCopyFailed)));
}

TEST_F(PasteTest, HeldKeysPromptOnceAndAPasteFollowsTheirRelease) {
  keys_.set_keys_held(true);
  const auto began = clock_.now();
  keys_.on_keys_query([&] {
    // Released after two fake seconds, well inside the six after which the wait gives up. The
    // callback runs on each query, yet only one prompt is expected.
    if (clock_.now() - began >= 2s) keys_.set_keys_held(false);
  });
  auto outcome = run(editor_);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->pasted);
  EXPECT_EQ(prompts_, 1);
}

TEST_F(PasteTest, WhileDictatingAgainKeysMayBeHeldLonger) {
  keys_.set_keys_held(true);
  extended_ = true;
  const auto began = clock_.now();
  keys_.on_keys_query([&] {
    // Sixty seconds is ten times the ordinary limit, so the paste can only follow if extended_wait
    // lengthens the wait.
    if (clock_.now() - began >= 60s) keys_.set_keys_held(false);
  });
  auto outcome = run(editor_);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->pasted);
}

TEST_F(PasteTest, ATargetBehindIsBroughtForward) {
  apps_.bring_to_front(4200);
  auto outcome = run(editor_);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->pasted);
  EXPECT_EQ(apps_.activations(), 1);
}

// With preserve: the user's clipboard comes back once the target has read the text, and only then.
TEST_F(PasteTest, PreserveRestoresOnlyAfterARead) {
  // The image type has no data and so cannot be saved; the two text types must still come back.
  const Types previous{{"text/html", "<b>mine</b>"}, {"UTF8_STRING", "mine"}, {"image/png", std::nullopt}};
  struct Case {
    std::string_view name;
    bool reads;
    bool copies_after_read;
    std::string_view left;  // what UTF8_STRING holds afterwards
  } cases[] = {
      {"target reads", true, false, "mine"},
      {"target never reads", false, false, "hello there"},
      {"user copies after the read", true, true, "newer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World t;
    t.board_.copy(previous);
    // Plays the target application: it reads the text, or does not, at the moment the keystroke
    // arrives.
    t.keys_.on_paste([&t, &c](std::int32_t) {
      if (c.reads) {
        EXPECT_EQ(t.board_.paste("UTF8_STRING"), "hello there");
      }
      // This later copy changes the clipboard after the read, so giving back "mine" would destroy
      // the user's newer content.
      if (c.copies_after_read) t.board_.copy(Types{{"UTF8_STRING", "newer"}});
    });
    auto outcome = t.run(t.editor_, "hello there", true);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->pasted);
    EXPECT_EQ(t.board_.paste("UTF8_STRING"), c.left);
    if (c.name == "target reads") {
      EXPECT_EQ(t.board_.paste("text/html"), "<b>mine</b>");
    }
  }
}

// Handed over, the clipboard's return comes after the outcome, and the next delivery waits for it:
// its own snapshot then holds the user's clipboard, not the first dictation's text.
TEST_F(PasteTest, AHandedOverRestoreComesAfterTheOutcomeAndBeforeTheNextDelivery) {
  board_.copy(Types{{"UTF8_STRING", "mine"}});
  // The target reads at once, which leaves the restore something to give back.
  keys_.on_paste([this](std::int32_t) { (void)board_.paste("UTF8_STRING"); });
  auto desktop = this->desktop();
  Restore restore;
  auto outcome = pumped([&] { return deliver(desktop, editor_, "hello there", true, false, hooks_, &restore); });
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->pasted);
  ASSERT_TRUE(restore);
  EXPECT_EQ(board_.paste("UTF8_STRING"), "hello there");  // still the dictation's, for a second read

  // Started while the first restore still holds the paste lock, so this delivery cannot take its
  // snapshot yet.
  auto next = std::async(std::launch::async, [&] { return deliver(desktop, editor_, "again", true, false, hooks_); });
  // The restore runs on a different thread from the delivery that took the lock, and is pumped
  // because it may sleep on the fake clock.
  pumped([&] {
    restore();
    // Dropping the callable lets go of whatever it still holds, so the waiting delivery can go on.
    restore = nullptr;
  });
  ASSERT_TRUE(pump(std::move(next)).has_value());
  EXPECT_EQ(keys_.pastes().size(), 2u);
  // A snapshot taken too early would have saved "hello there" and put that back here.
  EXPECT_EQ(board_.paste("UTF8_STRING"), "mine");
}

TEST_F(PasteTest, WithoutPreserveOrWithAnEmptyClipboardTheTextStays) {
  // Nothing is copied beforehand, so the pass with preserve has no earlier content to return.
  for (bool preserve : {false, true}) {
    World t;
    t.keys_.on_paste([&t](std::int32_t) { (void)t.board_.paste("UTF8_STRING"); });
    ASSERT_TRUE(t.run(t.editor_, "hello there", preserve).has_value());
    EXPECT_EQ(t.board_.paste("UTF8_STRING"), "hello there");
  }
}

TEST(DeliveryClipboard, SnapshotKeepsOnlyTypesWithData) {
  platform::clipboard::FakeClipboard board;
  EXPECT_FALSE(clipboard::snapshot(board).has_value());  // empty
  board.copy(Types{{"image/png", std::nullopt}});
  EXPECT_FALSE(clipboard::snapshot(board).has_value());  // nothing with data
  board.copy(Types{{"image/png", std::nullopt}, {"UTF8_STRING", "mine"}});
  auto saved = clipboard::snapshot(board);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->pairs, (std::vector<std::pair<std::string, std::string>>{{"UTF8_STRING", "mine"}}));
  // The limit is inclusive and counts all types together: exactly kSnapshotMaxBytes is kept, while
  // one more byte in a second type rejects the whole snapshot.
  board.copy(Types{{"a", std::string(clipboard::kSnapshotMaxBytes, 'x')}});
  EXPECT_TRUE(clipboard::snapshot(board).has_value());
  board.copy(Types{{"a", std::string(clipboard::kSnapshotMaxBytes, 'x')}, {"b", "y"}});
  EXPECT_FALSE(clipboard::snapshot(board).has_value());  // one byte too many
}

TEST(DeliveryClipboard, PrivateTextCarriesThePasswordManagerHint) {
  platform::clipboard::FakeClipboard board;
  ASSERT_TRUE(clipboard::write(board, "secret words", true).first);
  EXPECT_EQ(board.paste(std::string(clipboard::kPrivateHint)), "secret");
  auto published = clipboard::publish(board, "secret words", board.change_count(), true);
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(board.paste(std::string(clipboard::kPrivateHint)), "secret");
  // A plain write must also remove the hint left by the private text before it.
  ASSERT_TRUE(clipboard::write(board, "plain", false).first);
  EXPECT_EQ(board.paste(std::string(clipboard::kPrivateHint)), std::nullopt);
}

TEST(DeliveryClipboard, StaleCountsChangeNothing) {
  platform::clipboard::FakeClipboard board;
  board.copy(Types{{"UTF8_STRING", "mine"}});
  auto saved = clipboard::snapshot(board);
  ASSERT_TRUE(saved);
  const auto [ok, count] = clipboard::write(board, "dictated", false);
  ASSERT_TRUE(ok);
  // Moves the change count past the one write() returned, so the three calls below hold a stale
  // count and must refuse.
  board.copy(Types{{"UTF8_STRING", "newer"}});
  EXPECT_FALSE(clipboard::restore(board, *saved, count));
  EXPECT_FALSE(clipboard::materialize(board, "dictated", count, false));
  EXPECT_FALSE(clipboard::publish(board, "dictated", count, false).has_value());
  EXPECT_EQ(board.paste("UTF8_STRING"), "newer");
}

TEST(DeliveryClipboard, PublishedTextIsServedForAnyTypeAndFlagsTheRead) {
  platform::clipboard::FakeClipboard board;
  auto published = clipboard::publish(board, "dictated", board.change_count(), false);
  ASSERT_TRUE(published);
  // Publishing alone is not a read; the flag turns only when someone asks for the text, which is
  // how a restore can know the target has it.
  EXPECT_FALSE(published->served->load());
  EXPECT_EQ(board.paste("text/plain;charset=utf-8"), "dictated");
  EXPECT_TRUE(published->served->load());
}

}  // namespace
}  // namespace shell::delivery

/*
 * Drives `Drafts` through the life of a recording with a fake clock and scripted model replies.
 * With the fixture, `begin` opens the entry, `release` leaves a catch-up waiting on the clock, and
 * advancing by `kCatchUp` lets a stored or later offer become a draft. `take` then either hands
 * the draft over or stops it, depending on the final text and settings. Drafts run on real
 * threads, so the helpers poll in real time for states the fake clock cannot signal. The last two
 * tests need no model and check the entry limits and the history on a bare `Drafts`.
 */
#include "apps/api/cleanup/modes/drafts.h"

#include <gtest/gtest.h>

#include <thread>

#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/testing/scripted_replies.h"
#include "base/clock_fake.h"

namespace cleanup::modes::speculative {
namespace {

using namespace std::chrono_literals;
using transcription::ModelSelection;
using transcription::ProviderId;

// Builds an attempt that `Drafts` accepts: a Super mode with `process_while_speaking` and a text
// model that is not local. Two calls with the same text give equal settings, which exact reuse
// depends on; a test changes one property to make an offer or a reuse fail.
ProcessingAttempt preview(std::string raw) {
  ProcessingAttempt a;
  a.profile.id = "super";
  a.profile.revision = 2;
  a.profile.kind = ModeKind::super;
  a.profile.process_while_speaking = true;
  a.profile.text_model = ModelSelection{ProviderId::openai, "gpt"};
  a.request.context.application = "Mail";
  a.raw_text = std::move(raw);
  return a;
}

// The order of the members matters: `drafts` comes after `processor` and `replies`, so it is
// destroyed before them and joins its threads while the model they call still exists.
struct Fixture {
  std::shared_ptr<base::FakeClock> clock = std::make_shared<base::FakeClock>();
  std::shared_ptr<ProcessorFake> processor = std::make_shared<ProcessorFake>();
  testing::ScriptedReplies replies{*processor};
  Drafts drafts{clock, std::make_shared<latency::Tracker>(clock)};
  const base::Uuid recording = base::Uuid::v4();

  // Opens the entry and lets the release catch up, so the next offer starts its draft at once.
  void released() {
    drafts.begin(recording);
    drafts.release(recording, processor);
    // The catch-up thread must already be waiting on the clock. If time moved first, its 120 ms
    // would be counted from the later moment and this advance would not wake it.
    EXPECT_TRUE(clock->wait_for_waiters(1));
    clock->advance(kCatchUp);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!drafts.caught_up(recording) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  bool wait_finished() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!drafts.draft_finished(recording))
      if (std::chrono::steady_clock::now() > until)
        return false;
      else
        std::this_thread::yield();
    return true;
  }
};

TEST(SpeculativeDrafts, AnOfferWithinTheCatchUpWindowIsReusedExactly) {
  Fixture f;
  f.drafts.begin(f.recording);
  f.drafts.release(f.recording, f.processor);
  ASSERT_TRUE(f.clock->wait_for_waiters(1));
  // 50 ms plus the 70 ms below make exactly the 120 ms of `kCatchUp`, so the offer falls inside
  // the window and is stored, not started.
  f.clock->advance(50ms);
  f.drafts.offer(f.recording, preview("send the report to anna"), {}, f.processor);
  EXPECT_FALSE(f.drafts.draft_started(f.recording));  // waits for the catch-up
  f.clock->advance(70ms);
  ASSERT_TRUE(f.replies.wait_calls(1));
  EXPECT_TRUE(f.drafts.draft_started(f.recording));

  // Exact reuse does not wait for the draft to finish; the run awaits it.
  auto taken = f.drafts.take(f.recording, preview("send the report to anna"), {});
  ASSERT_TRUE(taken.has_value());
  EXPECT_FALSE(f.drafts.has_entry(f.recording));
  f.replies.answer("gpt", R"({"spans":["Send the report to Anna."]})");
  // The draft writes its reuse marks into the record in scope on the awaiting thread, so the scope
  // must be open before `await`.
  auto record = std::make_shared<diagnostics::Shared>();
  diagnostics::Scope scope(record);
  const auto outcome = taken->pending->await({});
  EXPECT_EQ(outcome.result.value(), "Send the report to Anna.");
  EXPECT_TRUE(record->copy().reused_draft);
  EXPECT_TRUE(record->copy().prepared_at_release);
  // One call in total shows that the final text came from the draft and not from a second request.
  EXPECT_EQ(f.processor->calls().size(), 1u);
}

TEST(SpeculativeDrafts, SentenceEndingReuseNeedsAFinishedFittingDraft) {
  struct Case {
    const char* name;
    std::string raw;
    std::string answer;  // the draft's reply span
    bool finish_first;
    bool reused;
  };
  // The final text is `raw` plus "." in each case. The last two rows show that a finished draft
  // with a single mark is still refused when the mark follows a digit or a domain, where it could
  // change the meaning of the text.
  const Case cases[] = {
      {"finished, one mark", "send the report to anna", "Send the report to Anna.", true, true},
      {"not finished yet", "send the report to anna", "Send the report to Anna.", false, false},
      {"answer ends with two marks", "send the report to anna", "Send the report to Anna..", true, false},
      {"answer without the mark", "send the report to anna", "Send the report to Anna", true, false},
      {"ends in a digit", "call me back at 5", "Call me back at 5.", true, false},
      {"ends in a domain", "the site is example.com", "The site is example.com.", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.released();
    f.drafts.offer(f.recording, preview(c.raw), {}, f.processor);
    ASSERT_TRUE(f.replies.wait_calls(1));
    const std::string reply = R"({"spans":[")" + c.answer + R"("]})";
    if (c.finish_first) {
      f.replies.answer("gpt", reply);
      ASSERT_TRUE(f.wait_finished());
    }
    auto taken = f.drafts.take(f.recording, preview(c.raw + "."), {});
    EXPECT_EQ(taken.has_value(), c.reused);
    if (!c.finish_first) f.replies.answer("gpt", reply);  // a dropped draft was stopped already
  }
}

TEST(SpeculativeDrafts, ChangedSettingsOrUnusableOffersGiveNoDraft) {
  {
    Fixture f;
    f.released();
    f.drafts.offer(f.recording, preview("send the report to anna"), {}, f.processor);
    ASSERT_TRUE(f.replies.wait_calls(1));
    ProcessingAttempt final_attempt = preview("send the report to anna");
    // The text stays the same and the revision goes from 2 to 3, so the settings part of the key
    // alone prevents the reuse.
    final_attempt.profile.revision = 3;
    EXPECT_FALSE(f.drafts.take(f.recording, final_attempt, {}).has_value());
    EXPECT_EQ(f.replies.stopped(), std::vector<std::string>{"gpt"});  // the draft was stopped
  }
  ProcessingAttempt local = preview("send the report to anna");
  local.profile.text_model = ModelSelection{ProviderId::local, "small"};
  ProcessingAttempt regular = preview("send the report to anna");
  regular.profile.kind = ModeKind::regular;
  // Trimming decides the first case: 15 bytes with the spaces but 11 without, one below
  // `kMinPreviewBytes`. The last is one byte above `kMaxPreviewBytes`. The "twelve bytes" offer
  // further down sits exactly on the lower limit and is accepted.
  for (const auto& offered : {preview("  eleven byte  "), local, regular, preview(std::string(20'001, 'a'))}) {
    Fixture f;
    f.released();
    f.drafts.offer(f.recording, offered, {}, f.processor);
    EXPECT_FALSE(f.drafts.draft_started(f.recording)) << offered.raw_text.substr(0, 20);
  }
  Fixture f;
  f.released();
  f.drafts.offer(f.recording, preview("  twelve bytes  "), {}, f.processor);
  EXPECT_TRUE(f.drafts.draft_started(f.recording));
}

TEST(SpeculativeDrafts, EntriesAreCappedAndExpire) {
  auto clock = std::make_shared<base::FakeClock>();
  Drafts drafts(clock, nullptr);
  std::vector<base::Uuid> ids;
  for (int i = 0; i < 17; ++i) {
    ids.push_back(base::Uuid::v4());
    drafts.begin(ids.back());
    clock->advance(1s);
  }
  EXPECT_EQ(drafts.size(), 16u);
  EXPECT_FALSE(drafts.has_entry(ids[0]));  // the 17th evicted the oldest
  EXPECT_TRUE(drafts.has_entry(ids[1]));
  // The loop ends at 17 s, and 3584 s more give 3601 s. `ids[1]` began at 1 s and is 3600 s old;
  // `ids[2]` is 3599 s old. Once `ids[1]` has gone by age 15 entries remain, so the new one fits
  // without evicting `ids[2]`.
  clock->advance(kEntryLifetime - 16s);  // ids[1] is now exactly an hour old, ids[2] a second less
  drafts.begin(base::Uuid::v4());
  EXPECT_FALSE(drafts.has_entry(ids[1]));
  EXPECT_TRUE(drafts.has_entry(ids[2]));
}

TEST(SpeculativeDrafts, HistoryDecidesWhetherDraftsAreWorthwhile) {
  struct Case {
    std::vector<bool> observed;
    bool worthwhile;
  };
  // The rows fit a threshold of one half: 1 of 4 is too few and 2 of 4 is enough. In the last row
  // the eleventh observation pushes out a `false`, which leaves 5 of 10.
  const Case cases[] = {
      {{false, false, false}, true},  // fewer than four
      {{true, false, false, false}, false},
      {{true, true, false, false}, true},
      // The eleventh observation pushes out the first (a reusable one): 4 of 10 left.
      {{true, true, false, false, false, false, false, true, true, false, false}, false},
      {{false, true, false, false, false, false, false, true, true, true, true}, true},
  };
  for (const auto& c : cases) {
    Drafts drafts(std::make_shared<base::FakeClock>(), nullptr);
    for (bool b : c.observed) drafts.observe(b);
    EXPECT_EQ(drafts.worthwhile(), c.worthwhile) << c.observed.size();
  }
}

}  // namespace
}  // namespace cleanup::modes::speculative

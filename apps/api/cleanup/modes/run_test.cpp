/*
 * Checks the text-processing run and the helpers around it: reply checks, polish timeout, deadline
 * and context filter. A test builds an attempt with attempt_of, queues replies on a ProcessorFake
 * and calls the run through Runner, which also collects diagnostics that can be read once the run
 * has returned. Expected values are whole results, so an error's message matters as much as its
 * code. Time is a FakeClock moved by hand, and a test that moves it from a second thread first
 * waits until something is waiting on that clock.
 */
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/api/cleanup/interfaces/processor_fake.h"
#include "apps/api/cleanup/modes/diagnostics_scope.h"
#include "apps/api/cleanup/modes/hedged.h"
#include "apps/api/cleanup/modes/processing.h"
#include "apps/api/cleanup/modes/prompts.h"
#include "base/clock_fake.h"
#include "base/log/log.h"

namespace cleanup::modes::processing {
namespace {

using namespace std::chrono_literals;
using transcription::ErrorCode;
using transcription::ModelSelection;
using transcription::ProviderId;

const ModelSelection kModel{ProviderId::openai, "gpt"};

// Sets a text model but no fallback, so a run that reaches the model has a single candidate.
// SuperReplyCheck relies on this when it expects exactly one model attempt.
ProcessingAttempt attempt_of(ModeKind kind, std::string raw) {
  ProcessingAttempt a;
  a.profile.id = "m";
  a.profile.kind = kind;
  a.profile.instructions = "Be brief.";
  a.profile.text_model = kModel;
  a.raw_text = std::move(raw);
  return a;
}

// `acme` is a dictionary correction: its span is protected.
transcription::Vocabulary dictionary() {
  transcription::Vocabulary v;
  v.corrections.push_back({"acme", "ACME Corp"});
  return v;
}

// Made fresh for each table case, so recorded calls and diagnostics start empty and one case
// cannot satisfy or spoil the next. The clock stands still unless a test moves it.
struct Runner {
  base::FakeClock clock;
  ProcessorFake processor;
  std::shared_ptr<diagnostics::Shared> record = std::make_shared<diagnostics::Shared>();

  transcription::Result<std::string> run_it(const ProcessingAttempt& attempt,
                                            const transcription::Vocabulary& vocabulary = {}) {
    // The scope has to be open before the run starts, because it is what directs the run's
    // diagnostics into record.
    diagnostics::Scope scope(record);
    return run(attempt, vocabulary, processor, std::nullopt, clock);
  }
};

// Each case must end before the processor is asked, whether it succeeds or fails, so the loop
// checks the empty call list as well as the result.
TEST(ModeRun, AnswersWithoutAModelWhereNoneIsNeeded) {
  struct Case {
    const char* name;
    ProcessingAttempt attempt;
    transcription::Result<std::string> expected;
  };
  // attempt_of sets no fallback, so clearing the text model leaves no model at all. The blank
  // check must therefore come before the model check for this case to succeed.
  ProcessingAttempt no_model = attempt_of(ModeKind::super, "  \n\t ");
  no_model.profile.text_model.reset();
  ProcessingAttempt none_at_all = attempt_of(ModeKind::command, "change it");
  none_at_all.profile.text_model.reset();
  // One byte over the limit. The Regular case prefixes ten more bytes and still succeeds, because
  // the limit does not apply to that mode.
  const std::string huge(100'001, 'a');
  const Case cases[] = {
      {"blank transcript, even without a model", no_model, ""},
      {"regular: dictionary only, no size limit", attempt_of(ModeKind::regular, "call acme " + huge),
       "call ACME Corp " + huge},
      {"super: only punctuation to polish", attempt_of(ModeKind::super, "acme ... acme"), "ACME Corp ... ACME Corp"},
      {"super over 100,000 bytes", attempt_of(ModeKind::super, huge),
       std::unexpected(invalid(
           "This processing request supports up to 100,000 UTF-8 bytes. The complete original is retained."))},
      {"no model", none_at_all,
       std::unexpected(cleanup::failure(
           ErrorCode::provider_unavailable,
           "Choose a text-processing model for this mode. The original transcript remains available.",
           transcription::Retry::no))},
  };
  for (const auto& c : cases) {
    Runner r;
    EXPECT_EQ(r.run_it(c.attempt, dictionary()), c.expected) << c.name;
    EXPECT_TRUE(r.processor.calls().empty()) << c.name;
  }
}

// The correction of acme cuts the dictation into two editable spans. The reply's spans carry no
// outer whitespace, so the spaces around ACME Corp in the result come from the original spans: "
// um send it to " becomes " Send it to ".
TEST(ModeRun, SuperSendsOnlyEditableSpansAndKeepsProtectedOnes) {
  Runner r;
  ProcessingAttempt a = attempt_of(ModeKind::super, " um send it to acme by friday ");
  a.request.context.application = "Mail";
  a.request.context.clipboard = "ignored by the model? no: sent";
  r.processor.push_answer(R"({"spans":["Send it to","by Friday."]})");
  EXPECT_EQ(r.run_it(a, dictionary()).value(), " Send it to ACME Corp by Friday. ");

  ASSERT_EQ(r.processor.calls().size(), 1u);
  const auto calls = r.processor.calls();
  const auto& call = calls[0];
  EXPECT_EQ(call.system, super_instructions(a.profile));
  EXPECT_TRUE(call.system.starts_with("Improve the readability and paragraph formatting of each editable span."));
  EXPECT_NE(call.system.find("\nMode instructions:\nBe brief.\nFormatting preferences:\n"), std::string::npos);
  // The spans go out with fillers and outer spaces untouched, and an empty context field is still
  // sent as an empty string.
  EXPECT_EQ(call.input,
            R"({"Application Context":"Mail","Clipboard Context":"ignored by the model? no: sent","Selected Text":"",)"
            R"("editable_spans":[" um send it to "," by friday "]})");
}

TEST(ModeRun, SuperReplyCheck) {
  struct Case {
    const char* name;
    std::string raw;
    std::string reply;
    bool single_line;
    transcription::Result<std::string> expected;
    // The reason recorded in the diagnostics, or no value when the reply is accepted. It tells
    // apart refusals that give the user the same message.
    std::optional<std::string> rejection;
  };
  // Serves both the json and the empty_span cases, so the reason passed here plays no part in
  // comparing results; the loop checks the real reason through the diagnostics.
  const auto invalid_segments = std::unexpected(rejected("x"));
  const auto wrong_count = std::unexpected(cleanup::failure(
      ErrorCode::invalid_provider_response,
      "The text model returned the wrong number of editable segments. Original text is retained.",
      transcription::Retry::yes));
  const auto unusable = std::unexpected(cleanup::failure(
      ErrorCode::invalid_provider_response,
      "Polishing changed protected values, negation or language, or returned unrelated text. The original text is "
      "available.",
      transcription::Retry::yes));
  // The accepted replies show how whitespace is settled. In the single-line case the newline
  // inside the reply turns into a space, while the leading tab and trailing " \n" of the dictation
  // are kept. The changed number passes the JSON and count checks and is refused only because 5
  // became 6.
  const Case cases[] = {
      {"not json", "hello there", "Hello there.", false, invalid_segments, "json"},
      {"extra key", "hello there", R"({"spans":["Hello."],"note":1})", false, invalid_segments, "json"},
      {"one span too many", "hello there", R"({"spans":["Hello.","There."]})", false, wrong_count, "span_count"},
      {"blank span", "hello there", R"({"spans":["   "]})", false, invalid_segments, "empty_span"},
      {"single line", "\thello world \n", R"({"spans":["Hello,\nworld"]})", true, "\tHello, world \n", std::nullopt},
      {"trimmed otherwise", "hello world", R"({"spans":["  Hello, world.\n"]})", false, "Hello, world.",
       std::nullopt},
      {"changed number", "call me at 5", R"({"spans":["Call me at 6."]})", false, unusable, "polish:anchors"},
  };
  for (const auto& c : cases) {
    Runner r;
    ProcessingAttempt a = attempt_of(ModeKind::super, c.raw);
    if (c.single_line) a.profile.formatting.layout = style::Layout::single_line;
    r.processor.push_answer(c.reply);
    EXPECT_EQ(r.run_it(a), c.expected) << c.name;
    const auto d = r.record->copy();
    ASSERT_EQ(d.model_attempts.size(), 1u) << c.name;
    EXPECT_EQ(d.model_attempts[0].rejection, c.rejection) << c.name;
  }
}

// Two replies are queued for two runs and used in order. The first keeps its outer spaces, as
// Command does not trim a reply the way Super does; the second is refused for its extra field.
TEST(ModeRun, CommandAppliesTheDictationToTheSelection) {
  Runner r;
  ProcessingAttempt a = attempt_of(ModeKind::command, "make it acme");
  a.request.context.selected_text = "the company";
  r.processor.push_answer(R"({"text":"  ACME Corp  "})");
  r.processor.push_answer(R"({"text":"x","why":"because"})");
  EXPECT_EQ(r.run_it(a, dictionary()).value(), "  ACME Corp  ");
  const auto calls = r.processor.calls();
  const auto& call = calls[0];
  EXPECT_EQ(call.system, std::string(kCommandText) +
                             "\nMode instructions:\nBe brief.\nReturn a JSON object with exactly one string field named "
                             "text.");
  EXPECT_EQ(call.input,
            R"({"Application Context":"","Clipboard Context":"","Selected Text":"the company",)"
            R"("User Message":"make it ACME Corp"})");
  EXPECT_EQ(r.run_it(a).error().message, "The text model returned an invalid result. Original text is retained.");
  EXPECT_EQ(check_command_reply(R"({"text":" \n "})").error().message,
            "The text model returned empty or excessive output.");
}

// With a fallback the default grows from 3 s to leave room for the fallback to start and answer,
// and an explicit timeout replaces the computed value.
TEST(ModeRun, PolishTimeoutCoversTheFallback) {
  ProcessorFake processor;
  ModeProfile p;
  EXPECT_EQ(polish_timeout(p, processor), 3000ms);
  p.text_model = kModel;
  p.fallback_model = ModelSelection{ProviderId::grok, "g"};
  EXPECT_EQ(polish_timeout(p, processor), 5000ms);  // the cold fallback wait of 3 s plus 2 s
  p.polish_timeout_ms = 9000;
  EXPECT_EQ(polish_timeout(p, processor), 9000ms);
  // Both resets are needed: a remaining 9000 ms setting would win over the computed value and hide
  // whether the fallback wait is ignored.
  p.fallback_model.reset();
  p.polish_timeout_ms.reset();
  p.fallback_after_ms = 4000;  // without a fallback the wait is not used
  EXPECT_EQ(polish_timeout(p, processor), 3000ms);
}

TEST(ModeRun, DeadlineWaitsForALateFallbackThenMarksTheRunTimedOut) {
  base::FakeClock clock;
  auto record = std::make_shared<diagnostics::Shared>();
  diagnostics::Scope scope(record);
  // The body records its pending fallback before the clock reaches the deadline: on a busy machine
  // its thread may start after the deadline's wait has begun.
  std::latch recorded(1);
  std::jthread driver([&] {
    recorded.wait();
    ASSERT_TRUE(clock.wait_for_waiters(1));
    clock.advance(3000ms);  // the deadline; the fallback began at 2.5 s so it gets until 5.5 s
    // The first advance only uses up the original deadline. Waiting again lets the extended wait
    // be in place before time moves on to 5.5 s.
    ASSERT_TRUE(clock.wait_for_waiters(1));
    clock.advance(2500ms);
  });
  std::atomic<bool> stopped{false};
  auto result = within_deadline(
      3000ms,
      [&](std::stop_token stop) -> transcription::Result<std::string> {
        diagnostics::update([](diagnostics::Diagnostics& d) {
          diagnostics::ModelAttempt primary;
          primary.role = "primary";
          primary.state = "pending";
          diagnostics::ModelAttempt fallback = primary;
          fallback.role = "fallback";
          fallback.started_after_ms = 2500;
          d.model_attempts = {primary, fallback};
          d.processing_ms = 5500;
        });
        recorded.count_down();
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate is always false, so only a stop request ends this wait. The text returned
        // afterwards must not replace the timeout.
        cv.wait(lock, stop, [] { return false; });
        stopped = true;
        return "never";
      },
      clock);
  driver.join();
  EXPECT_EQ(result.error().code, ErrorCode::provider_timeout);
  EXPECT_EQ(result.error().message, "Text processing timed out. Retry from the saved transcript.");
  EXPECT_TRUE(stopped);
  EXPECT_EQ(clock.now().time_since_epoch(), 5500ms);
  const auto d = record->copy();
  EXPECT_EQ(d.model_attempts[0].state, "timed_out");
  // Elapsed time counts from each request's own start: the primary ran from 0 to 5500 ms, the
  // fallback from 2500 to 5500 ms, which gives 3000.
  EXPECT_EQ(d.model_attempts[0].elapsed_ms, 5500u);
  EXPECT_EQ(d.model_attempts[1].elapsed_ms, 3000u);
  EXPECT_EQ(d.model_attempts[1].error, ErrorCode::provider_timeout);
}

// A text client or run body that throws is a broken provider, not a broken process: the run fails
// with the throw logged, whether it escapes the client on a request thread or the body itself.
TEST(ModeRun, AThrowIsAFailedRunNotTheEndOfTheProcess) {
  struct Case {
    const char* name;
    bool in_client;
  };
  for (const Case c : {Case{"text client", true}, Case{"run body", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // A line may be logged from a request thread, so the sink and the final check both take this
    // lock.
    std::mutex lines_mutex;
    base::log::ScopedSink sink([&](base::log::Level, std::string_view line) {
      std::lock_guard g(lines_mutex);
      lines.emplace_back(line);
    });
    Runner r;
    // Set for both cases, but the run body case throws before it calls run and so never reaches
    // this handler.
    r.processor.set_handler([](const ProcessorFake::Call&, std::stop_token) -> transcription::Result<std::string> {
      throw std::runtime_error("client broke");
    });
    diagnostics::Scope scope(r.record);
    auto result = within_deadline(
        3000ms,
        [&](std::stop_token stop) -> transcription::Result<std::string> {
          if (!c.in_client) throw std::runtime_error("client broke");
          return run(attempt_of(ModeKind::super, "tidy this up"), {}, r.processor, std::nullopt, r.clock, stop);
        },
        r.clock);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ErrorCode::provider_failed);
    EXPECT_EQ(result.error().message, "Text processing stopped unexpectedly. Original text is retained.");
    std::lock_guard g(lines_mutex);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("exception escaped: client broke"), std::string::npos) << lines.front();
  }
}

// The size check covers the whole context before the policy filters it: 40,000 + 25,537 bytes is
// one over 65,536 and fails even when nothing is permitted, while 25,536 fits exactly. Regular
// takes no context, so the same oversized snapshot passes as an empty one. For Command, a
// selection that is blank or not permitted counts as missing.
TEST(ModeRun, PermittedContext) {
  struct Case {
    ModeKind kind;
    ContextPolicy policy;
    ContextSnapshot context;
    transcription::Result<ContextSnapshot> expected;
  };
  const ContextSnapshot full{"App", "selected", "clip"};
  const ContextSnapshot huge{std::string(40'000, 'a'), std::string(25'537, 'b'), ""};
  const Case cases[] = {
      {ModeKind::regular, {true, true, true}, huge, ContextSnapshot{}},
      {ModeKind::super, {true, false, true}, full, ContextSnapshot{"App", "", "clip"}},
      {ModeKind::super, {}, huge, std::unexpected(invalid("Context exceeds 64 KiB. Select a smaller passage."))},
      {ModeKind::super, {}, ContextSnapshot{std::string(40'000, 'a'), std::string(25'536, 'b'), ""}, ContextSnapshot{}},
      {ModeKind::command, {true, false, true}, full,
       std::unexpected(invalid("Command mode needs explicitly selected target text."))},
      {ModeKind::command, {false, true, false}, ContextSnapshot{"", " \n", ""},
       std::unexpected(invalid("Command mode needs explicitly selected target text."))},
      {ModeKind::command, {false, true, false}, full, ContextSnapshot{"", "selected", ""}},
  };
  for (const auto& c : cases) {
    ModeProfile p;
    p.kind = c.kind;
    p.context = c.policy;
    EXPECT_EQ(permitted_context(p, c.context), c.expected);
  }
}

}  // namespace
}  // namespace cleanup::modes::processing

/*
 * Checks with GoogleTest that changes and text-client facts reach the innermost record, and that
 * measure_into reports a truncated duration in its copy alone.
 */
#include "apps/api/cleanup/modes/diagnostics_scope.h"

#include <gtest/gtest.h>

#include "apps/api/cleanup/interfaces/text_facts.h"
#include "base/clock_fake.h"

namespace cleanup::modes::diagnostics {
namespace {

TEST(DiagnosticsScope, ChangesReachOnlyTheInnermostRecord) {
  update([](Diagnostics& d) { d.rejection = "json"; });  // no record: nothing, no failure
  EXPECT_EQ(current(), nullptr);

  auto attempt = std::make_shared<Shared>();
  auto request = std::make_shared<Shared>();
  {
    Scope outer(attempt);
    {
      // Facts noted in this scope are folded into request when it is destroyed, so the checks on
      // them come after the block.
      Scope inner(request);
      update([](Diagnostics& d) { d.rejection = "span_count"; });
      // The text client's facts land in the request's record too.
      note_facts([](TextFacts& f) {
        f.served_by = "Vendor";
        f.input_tokens = 12;
      });
    }
    // The inner scope has ended, so this change goes to attempt, and request must keep its 0.
    update([](Diagnostics& d) { d.original_sentences = 2; });
  }
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(request->copy().rejection, "span_count");
  EXPECT_EQ(request->copy().served_by, "Vendor");
  EXPECT_EQ(request->copy().input_tokens, 12u);
  EXPECT_EQ(request->copy().original_sentences, 0u);
  EXPECT_FALSE(attempt->copy().rejection.has_value());
  EXPECT_FALSE(attempt->copy().served_by.has_value());
  EXPECT_EQ(attempt->copy().original_sentences, 2u);
}

TEST(DiagnosticsScope, MeasureIntoTruncatesToWholeMilliseconds) {
  base::FakeClock clock;
  Diagnostics initial;
  // Unlike the measured duration, so that a write back into the record would show.
  initial.processing_ms = 7;
  auto record = std::make_shared<Shared>(initial);
  auto measured = measure_into(record, clock, [&] {
    update([](Diagnostics& d) { d.reused_draft = true; });
    // 1,999,900 microseconds are 1999.9 ms: truncation gives 1999, rounding would give 2000.
    clock.advance(std::chrono::microseconds(1'999'900));
    return 42;
  });
  EXPECT_EQ(measured.result, 42);
  EXPECT_EQ(measured.diagnostics.processing_ms, 1999u);
  EXPECT_TRUE(measured.diagnostics.reused_draft);
  EXPECT_EQ(record->copy().processing_ms, 7u);  // the record keeps its own value
  EXPECT_EQ(current(), nullptr);
}

}  // namespace
}  // namespace cleanup::modes::diagnostics

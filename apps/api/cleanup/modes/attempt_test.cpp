/*
 * Pins down the stored JSON form of attempts, requests, captured modes and delivery receipts, and
 * how retention handles a finished request. The golden files under testdata are the reference:
 * golden loads one, round_trip reads and writes it again, and pending_with edits the pending one
 * to make a text the reader must accept or refuse. The later tests build on that stable form,
 * first for the request digest, then for leaving out empty diagnostics, and last for erasing
 * context after a success. The tests share no mutable state and can run in any order, but they
 * need PZ_SOURCE_DIR to point at the source root.
 */
#include "apps/api/cleanup/modes/attempt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "apps/api/cleanup/modes/captured_mode.h"
#include "apps/api/cleanup/modes/retention.h"
#include "base/fs/read.h"

namespace cleanup::modes {
namespace {

// An unset variable and an unreadable file both give the empty string, so a wrong environment
// shows up as a failed check in the calling test and not as a crash.
std::string golden(std::string_view name) {
  const char* source = std::getenv("PZ_SOURCE_DIR");
  if (source == nullptr) return {};
  auto text = base::fs::read_file(std::filesystem::path(source) / "apps/api/cleanup/modes/testdata" / name);
  return text ? *text : std::string();
}

// Returns either the rewritten text or the reader's error message, so one string comparison covers
// both outcomes: a golden check that fails prints why the text was refused, and a refusal check
// can search the same result for the expected message.
template <class T>
std::string round_trip(const std::string& text) {
  auto value = base::json::read<T>(text);
  return value ? base::json::to_text(*value) : value.error().message;
}

TEST(ModeRunRecords, GoldenFilesReadAndWriteBackByteForByte) {
  for (const char* name : {"attempt_succeeded.json", "attempt_pending.json"}) {
    const std::string text = golden(name);
    // Stops here when the file did not load, so that the failure names the fixture.
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(round_trip<ProcessingAttempt>(text), text) << name;
  }
  const std::string captured = golden("captured_mode.json");
  EXPECT_EQ(round_trip<captured::CapturedMode>(captured), captured);
  const std::string request = golden("request.json");
  EXPECT_EQ(round_trip<ProcessRequest>(request), request);

  auto attempt = base::json::read<ProcessingAttempt>(golden("attempt_succeeded.json"));
  ASSERT_TRUE(attempt.has_value());
  EXPECT_EQ(std::get<attempt_state::Succeeded>(attempt->state).text, "So, call me at five.");
  EXPECT_EQ(attempt->diagnostics.original_sentences, 1u);
  ASSERT_EQ(attempt->diagnostics.model_attempts.size(), 2u);
  EXPECT_EQ(attempt->diagnostics.model_attempts[1].rejection, "polish:anchors");
  EXPECT_EQ(attempt->diagnostics.delivery->app, "Notes");
  auto pending = base::json::read<ProcessingAttempt>(golden("attempt_pending.json"));
  ASSERT_TRUE(pending.has_value());
  // Keys left out of the file come back as defaults: the diagnostics count as empty and the digest
  // is unset. This pending fixture is the base that the later tests modify.
  EXPECT_TRUE(pending->diagnostics.is_empty());
  EXPECT_FALSE(pending->request_digest.has_value());
}

TEST(ModeRunRecords, DigestIsTheHashOfTheWrittenRequest) {
  // sha256sum of testdata/request.json
  constexpr std::string_view kGolden = "5311fcff66c768577599d35455ea4385b0e7b4a9ee36421964cd2450fd295250";
  auto request = base::json::read<ProcessRequest>(golden("request.json"));
  ASSERT_TRUE(request.has_value());
  // The digest can equal the hash of the file only because request.json is exactly what the writer
  // produces, which the round trip in the first test checks. Reformatting the fixture, even by a
  // final newline, would break both tests.
  EXPECT_EQ(retention::digest(*request).value(), kGolden);

  // Key order in the source does not matter: the digest is over the record written afresh.
  auto reordered = base::json::read<ProcessRequest>(
      R"({"context":{"clipboard":"line1\nline2 é","application":"Notes \"draft\""},"profile_revision":3,)"
      R"("profile_id":"super","operation_id":"7D3C2A1E-5B4F-4C6D-8E9F-0A1B2C3D4E5F"})");
  // This source also spells the operation id in upper case and leaves out selected_text. The
  // digest still matches, because reading brings both to the one form that the writer puts out: a
  // lower-case id and an empty string.
  ASSERT_TRUE(reordered.has_value()) << reordered.error().message;
  EXPECT_EQ(retention::digest(*reordered).value(), kGolden);

  // A request without context is digested with the empty snapshot written out.
  auto bare = base::json::read<ProcessRequest>(
      R"({"operation_id":"7d3c2a1e-5b4f-4c6d-8e9f-0a1b2c3d4e5f","profile_id":"super","profile_revision":3})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(base::json::to_text(*bare),
            R"({"operation_id":"7d3c2a1e-5b4f-4c6d-8e9f-0a1b2c3d4e5f","profile_id":"super","profile_revision":3,)"
            R"("context":{"application":"","selected_text":"","clipboard":""}})");
}

// Splices `extra` into the golden pending attempt right after its opening brace, or replaces `from`.
std::string pending_with(std::string_view from, std::string_view to) {
  std::string text = golden("attempt_pending.json");
  // Only the first occurrence is replaced, so a caller that wants to insert must repeat the
  // matched text in the replacement: `"raw_text"` becomes `"later":1,"raw_text"`, which puts the
  // new key in front of the old one.
  auto at = text.find(from);
  // The returned sentence is not JSON, so after a change to the fixture a row that must read fails
  // and prints which text was not found.
  if (at == std::string::npos) return "fixture does not hold " + std::string(from);
  return text.replace(at, from.size(), to);
}

TEST(ModeRunRecords, ReadersRefuseWhatTheFormatForbids) {
  struct Case {
    std::string text;
    std::string error;  // a part of the reader's message; empty when the text must read
  };
  // The rows that must read matter as much as the refusals. They fix where the format is lenient:
  // request_digest takes null while diagnostics does not, and an unknown key is ignored in the
  // attempt and in its diagnostics but refused in the request and its context.
  const Case cases[] = {
      // Unknown keys: ignored in attempts, refused in requests and contexts.
      {pending_with(R"("raw_text")", R"("later":1,"raw_text")"), ""},
      {pending_with(R"("profile_revision":3,)", R"("profile_revision":3,"urgent":true,)"), "unknown field `urgent`"},
      {pending_with(R"("application":"Mail")", R"("application":"Mail","window":"x")"), "unknown field `window`"},
      // Repeated keys at any depth.
      {pending_with(R"("raw_text":"hello")", R"("raw_text":"hello","raw_text":"bye")"), "duplicate field"},
      {pending_with(R"({"state":"pending"})", R"({"state":"pending","state":"failed"})"), "duplicate field"},
      // Null is not an omission.
      {pending_with(R"("prompt_version":2)", R"("prompt_version":2,"diagnostics":null)"), "invalid type: null"},
      {pending_with(R"("raw_text")", R"("request_digest":null,"raw_text")"), ""},
      {pending_with(R"("raw_text":"hello",)", ""), "missing field `raw_text`"},
      {pending_with(R"({"state":"pending"})", R"({"state":"running"})"), "unknown variant `running`"},
      // A diagnostics object needs its two required keys.
      {pending_with(R"("prompt_version":2)", R"("prompt_version":2,"diagnostics":{"reused_draft":false})"),
       "missing field `processing_ms`"},
      {pending_with(R"("prompt_version":2)", R"("prompt_version":2,"diagnostics":{"processing_ms":5})"),
       "missing field `reused_draft`"},
      {pending_with(R"("prompt_version":2)",
                    R"("prompt_version":2,"diagnostics":{"processing_ms":5,"reused_draft":false,"mood":1})"),
       ""},
  };
  for (const auto& c : cases) {
    auto attempt = base::json::read<ProcessingAttempt>(c.text);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the expectation fails, which is the one case
      // where there is an error to read.
      EXPECT_TRUE(attempt.has_value()) << c.text << "\n" << attempt.error().message;
    } else {
      // Has to be an ASSERT: the next line reads the error, and a text that was accepted has none.
      // It ends the whole test, so the rows after it are not tried.
      ASSERT_FALSE(attempt.has_value()) << c.text;
      EXPECT_NE(attempt.error().message.find(c.error), std::string::npos) << attempt.error().message;
    }
  }
  // The closing brace is left off so that each check below can append its own ending.
  const std::string receipt =
      R"({"attempt_id":"0f1e2d3c-4b5a-4968-8776-655443322110","original_used":false,"fallback_used":false,)"
      R"("copied":true,"pasted":false,"at_ms":5,"extra":[1])";
  // The unknown `extra` is dropped on writing, and the two absent optionals come back as explicit
  // nulls in their declared places, selected_model in the middle and stop_to_delivery_ms at the
  // end.
  EXPECT_EQ(round_trip<captured::DeliveryReceipt>(receipt + "}"),
            R"({"attempt_id":"0f1e2d3c-4b5a-4968-8776-655443322110","original_used":false,"fallback_used":false,)"
            R"("selected_model":null,"copied":true,"pasted":false,"at_ms":5,"stop_to_delivery_ms":null})");
  // Ignoring unknown keys does not extend to repeated ones: a second `copied` refuses the receipt
  // even though the key itself is known.
  EXPECT_NE(round_trip<captured::DeliveryReceipt>(receipt + R"(,"copied":false})").find("duplicate field"),
            std::string::npos);
  EXPECT_NE(round_trip<captured::DeliveryReceipt>(R"({"attempt_id":"0f1e2d3c-4b5a-4968-8776-655443322110"})")
                .find("missing field `original_used`"),
            std::string::npos);
}

TEST(ModeRunRecords, DiagnosticsAreKeptWhenAnyFieldIsSet) {
  using diagnostics::Diagnostics;
  // Each entry sets a single field on otherwise default diagnostics. The lambdas capture nothing,
  // which is what lets them convert to plain function pointers.
  const std::pair<const char*, void (*)(Diagnostics&)> changes[] = {
      {"rejection", [](Diagnostics& d) { d.rejection = "json"; }},
      {"selected_model",
       [](Diagnostics& d) { d.selected_model = transcription::ModelSelection{transcription::ProviderId::grok, "g"}; }},
      {"original_reason", [](Diagnostics& d) { d.original_reason = transcription::ErrorCode::provider_timeout; }},
      {"fallback_attempted", [](Diagnostics& d) { d.fallback_attempted = true; }},
      {"processing_ms", [](Diagnostics& d) { d.processing_ms = 1; }},
  };
  auto base = base::json::read<ProcessingAttempt>(golden("attempt_pending.json"));
  ASSERT_TRUE(base.has_value());
  // The baseline for the loop: with nothing set, the key is not written at all.
  EXPECT_EQ(base::json::to_text(*base).find("diagnostics"), std::string::npos);
  // If the emptiness test overlooked one of these fields, the writer would leave out the whole
  // object, the reader would return defaults, and the comparison at the end of the loop would fail
  // under that field's name.
  for (const auto& [name, change] : changes) {
    // A fresh copy for each change, so that a field set earlier cannot keep the object from being
    // empty.
    ProcessingAttempt attempt = *base;
    change(attempt.diagnostics);
    const std::string text = base::json::to_text(attempt);
    auto back = base::json::read<ProcessingAttempt>(text);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(back->diagnostics, attempt.diagnostics) << name << ": " << text;
  }
  // Unset optionals: null, except a left-out rejection; a zero sentence count is left out.
  Diagnostics three;
  three.processing_ms = 3;
  EXPECT_EQ(base::json::to_text(three),
            R"({"local_capacity_exhausted":false,"processing_ms":3,"first_response_ms":null,)"
            R"("response_complete_ms":null,"input_tokens":null,"output_tokens":null,"thought_tokens":null,)"
            R"("reused_draft":false,"prepared_at_release":false,"served_by":null,"fallback_used":false,)"
            R"("fallback_attempted":false,"original_used":false,"original_reason":null,"selected_model":null,)"
            R"("model_attempts":[],"delivery":null})");
}

TEST(ModeRunRecords, SuccessErasesContextAfterTakingTheDigest) {
  auto pending = base::json::read<ProcessingAttempt>(golden("attempt_pending.json"));
  ASSERT_TRUE(pending.has_value());
  // Taken before any erasure, since the erased request can no longer produce it.
  const std::string request_digest = retention::digest(pending->request).value();

  // Erasure answers with success but changes nothing while the attempt is pending or failed, so
  // the context and the unset digest both stay.
  ProcessingAttempt untouched = *pending;
  ASSERT_TRUE(retention::erase_success_context(untouched).has_value());
  EXPECT_EQ(untouched, *pending);
  untouched.state = attempt_state::Failed{};
  ProcessingAttempt failed = untouched;
  ASSERT_TRUE(retention::erase_success_context(failed).has_value());
  EXPECT_EQ(failed, untouched);

  ProcessingAttempt done = *pending;
  done.state = attempt_state::Succeeded{"Hello."};
  ASSERT_TRUE(retention::erase_success_context(done).has_value());
  // The stored digest is that of the full request, so it must be computed before the context is
  // cleared. The raw text is not context and stays.
  EXPECT_EQ(done.request_digest, request_digest);
  EXPECT_TRUE(done.request.context.empty());
  EXPECT_EQ(done.raw_text, pending->raw_text);

  // A second erasure keeps the first digest, not the digest of the erased request.
  ASSERT_TRUE(retention::erase_success_context(done).has_value());
  EXPECT_EQ(done.request_digest, request_digest);
  // Shows that the check above means something: the fixture has `"application":"Mail"`, so the
  // erased request hashes differently, and a second call that computed the digest anew would have
  // been noticed.
  EXPECT_NE(retention::digest(done.request).value(), request_digest);
}

}  // namespace
}  // namespace cleanup::modes

/*
 * Pins down which transcripts the decoder accepts and which code it gives for bad input. Helpers
 * splice JSON fragments into a full object text, which is parsed, decoded and reduced to "ok" or
 * an error code for comparison with the table. A second test takes one accepted transcript through
 * encode, fixing the exact compact text and checking that decoding it again gives an equal value.
 */
#include "apps/api/account_sync/wire/transcript.h"

#include <gtest/gtest.h>

#include <string>

namespace account_sync::history_wire {
namespace {

// Text that is not JSON fails the test here but still yields a default value, so the rows after it
// run too.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text.substr(0, 200);
  return v.value_or(json::Value());
}

std::string code_of(const json::Read<Transcript>& r) { return r.has_value() ? "ok" : std::string(r.error().text); }

const std::string kUuid = "0f0e0d0c-0b0a-4908-8706-050403020100";

// The arguments are raw JSON, quotes included, so a row can put a number where a string belongs.
// The extra text lands just before the closing brace and must bring its own leading comma.
std::string original(std::string_view text_json, std::string_view attempt = "\"0f0e0d0c-0b0a-4908-8706-050403020100\"",
                     std::string_view recorded = "17", std::string_view language = R"("en")",
                     std::string_view extra = "") {
  return R"({"kind":"original","attempt_id":)" + std::string(attempt) + R"(,"recorded_at_ms":)" +
         std::string(recorded) + R"(,"input_language":)" + std::string(language) +
         R"(,"output_language":{"mode":"preserve"},"selection":{"provider":"local","model":"base.en"},"text":)" +
         std::string(text_json) + std::string(extra) + "}";
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(Transcript, DecoderTable) {
  struct Row {
    std::string json;
    std::string code;
  };
  // 131072 emoji of 4 bytes make exactly 524288 bytes, so they meet both text limits at once.
  // 131073 letters stay far below the byte limit but are one character too many. 131072 control
  // characters pass both text limits, yet each takes a six-byte escape in compact JSON, 786432
  // bytes in all, which exceeds the 784384 of the content limit.
  const Row rows[] = {
      {original(R"("hi")"), "ok"},
      {original(R"("")"), "ok"},
      {original(R"("hi")", "\"00000000-0000-0000-0000-000000000000\""), "ok"},
      {original(R"("hi")", "\"" + kUuid + "\"", "17", R"("en")", R"(,"eighth":1)"), "unexpected_fields"},
      {R"({"kind":"original","attempt_id":")" + kUuid +
           R"(","recorded_at_ms":1,"input_language":"en","output_language":{"mode":"preserve"},"text":"x"})",
       "unexpected_fields"},
      {R"({"kind":"corrected","original_record_id":")" + kUuid + R"(","attempt_id":")" + kUuid +
           R"(","created_at_ms":1,"text":"x"})",
       "unexpected_fields"},
      {R"({"kind":"Corrected","text":"x"})", "invalid_kind"},
      {R"({"kind":"summary","text":"x"})", "invalid_kind"},
      {R"({"text":"x"})", "invalid_transcript"},
      {R"({"kind":"edited"})", "invalid_text"},
      {"[]", "invalid_transcript"},
      {original(R"("hi")", "\"0F0E0D0C-0B0A-4908-8706-050403020100\""), "invalid_uuid"},
      {original(R"("hi")", "\"0f0e0d0c0b0a49088706050403020100\""), "invalid_uuid"},
      {original(R"("hi")", "\"{" + kUuid + "}\""), "invalid_uuid"},
      {original(R"("hi")", "5"), "not_a_string"},
      {original(R"("hi")", "\"" + kUuid + "\"", "9007199254740992"), "not_a_safe_integer"},
      {original(R"("hi")", "\"" + kUuid + "\"", "-1"), "not_a_safe_integer"},
      {original(R"("hi")", "\"" + kUuid + "\"", "1.5"), "not_a_safe_integer"},
      {original(R"("hi")", "\"" + kUuid + "\"", "1", R"("fr")"), "invalid_language"},
      {original(R"("hi")", "\"" + kUuid + "\"", "1", "5"), "not_a_string"},
      {original(R"("a\u0000b")"), "transcript_too_large"},
      {original("\"" + repeat("\xF0\x9F\x98\x80", 131072) + "\""), "ok"},
      {original("\"" + repeat("\xF0\x9F\x98\x80", 131073) + "\""), "transcript_too_large"},
      {original("\"" + std::string(131073, 'a') + "\""), "transcript_too_large"},
      {original("\"" + repeat("\\u0001", 131072) + "\""), "transcript_too_large"},
      {R"({"kind":"cleaned","original_record_id":")" + kUuid + R"(","parent_record_id":")" + kUuid +
           R"(","created_at_ms":2,"text":"x"})",
       "ok"},
      {R"({"kind":"edited","original_record_id":")" + kUuid +
           R"(","parent_record_id":"x","created_at_ms":2,"text":"x"})",
       "invalid_uuid"},
  };
  // The printed row is cut because the limit rows run to hundreds of kilobytes.
  for (const auto& row : rows)
    EXPECT_EQ(code_of(Transcript::decode(parsed(row.json))), row.code) << row.json.substr(0, 200);
}

// The input puts "kind" first, so the expected text shows that encode sorts the keys, also inside
// "selection".
TEST(Transcript, EncodesSortedAndRoundTrips) {
  auto t = Transcript::decode(parsed(original(R"("hi")")));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(
      json::compact(t->encode()),
      R"({"attempt_id":"0f0e0d0c-0b0a-4908-8706-050403020100","input_language":"en","kind":"original",)"
      R"("output_language":{"mode":"preserve"},"recorded_at_ms":17,"selection":{"model":"base.en","provider":"local"},"text":"hi"})");
  EXPECT_EQ(Transcript::decode(t->encode()).value(), *t);
}

}  // namespace
}  // namespace account_sync::history_wire

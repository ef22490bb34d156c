// Decoder tables for settings, records, consents and outbox operations: each row one edge case
// with the code it must give (or "ok"), and round trips for every record kind.
#include <gtest/gtest.h>

#include <string>

#include "apps/api/account_sync/wire/consent.h"
#include "apps/api/account_sync/wire/operation.h"
#include "apps/api/account_sync/wire/record.h"
#include "apps/api/account_sync/wire/setting.h"

namespace account_sync::wire {
namespace {

// Uses EXPECT, not ASSERT, because ASSERT needs a void function. A row with broken JSON is
// reported with its text and then decoded as a default value, so the table goes on.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(json::Value());
}

// A template because settings, records, consents and operations all decode to a json::Read of
// their own type.
template <class T>
std::string code_of(const json::Read<T>& r) {
  return r.has_value() ? "ok" : std::string(r.error().text);
}

// One input and the single code it must give. A decoder reports one code even when the input has
// several faults, so rows with more than one fault also fix the order of the checks.
struct Row {
  std::string json;
  std::string code;
};

// A complete model selection, ready to be spliced in as a JSON value.
const std::string kModel = R"({"provider":"openai","model":"whisper-1"})";
// All six formatting fields with accepted values. The rows that need a bad or extra field write
// the object out instead.
const std::string kFormatting =
    R"({"rewrite":"light","layout":"automatic","lists":true,"remove_fillers":false,"self_corrections":true,"spoken_punctuation":false})";

// The key is put in quotes here but the value is spliced in raw. So setting("theme", "3") gives
// "value":3 and tests the type check, while a string value must bring its own quotes.
std::string setting(std::string_view key, std::string_view value) {
  return R"({"kind":"setting","key":")" + std::string(key) + R"(","value":)" + std::string(value) + "}";
}

TEST(Setting, DecoderTable) {
  // The longest model id that is accepted. The row that appends one more letter, 257 in all, must
  // give "unsafe_model_id".
  const std::string id256 = std::string(256, 'a');
  // The provider and the model id are checked apart: "grok" with "whisper-1" is fine. An id may
  // hold slashes, colons and tildes, but may not start with a dash, dot or slash, end in a slash,
  // or contain "..", "//", a space or a non-ASCII letter. In "output_language" and "cleanup" the
  // mode decides which fields belong, so an empty object fails on the mode and not on its fields.
  // Instructions of 16384 letters pass and 16385 do not; blank ones fail, but two U+FEFF
  // characters do not count as blank here.
  const Row rows[] = {
      {setting("ui_language", R"("en")"), "ok"},
      {R"({"kind":"Setting","key":"ui_language","value":"en"})", "unexpected_value"},
      {R"({"kind":5,"key":"ui_language","value":"en"})", "not_a_string"},
      {R"({"kind":"setting","key":"UI_LANGUAGE","value":"en"})", "unknown_setting"},
      {R"({"kind":"setting","key":"ui_language"})", "unexpected_fields"},
      {R"([])", "not_an_object"},
      {setting("ui_language", R"("mixed")"), "unexpected_value"},
      {setting("input_language", R"("mixed")"), "ok"},
      {setting("theme", R"("Dark")"), "unexpected_value"},
      {setting("theme", R"("sepia")"), "unexpected_value"},
      {setting("theme", "3"), "not_a_string"},
      {setting("delivery", R"("cleaned")"), "ok"},
      {setting("dictation_mode", R"("command")"), "ok"},
      {setting("transcription_model", R"({"provider":"grok","model":"whisper-1"})"), "ok"},
      {setting("transcription_model", R"({"provider":"OpenAI","model":"whisper-1"})"), "unexpected_value"},
      {setting("transcription_model", R"({"provider":"azure","model":"whisper-1"})"), "unexpected_value"},
      {setting("transcription_model", R"({"provider":"openai","model":"org/model:tag~1"})"), "ok"},
      {setting("transcription_model", R"({"provider":"openai","model":")" + id256 + R"("})"), "ok"},
      {setting("transcription_model", R"({"provider":"openai","model":")" + id256 + R"(a"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":""})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":"-x"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":".x"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":"/x"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":"a b"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":"aé"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":"a..b"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":"a//b"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":"a/"})"), "unsafe_model_id"},
      {setting("transcription_model", R"({"provider":"openai","model":5})"), "not_a_string"},
      {setting("output_language", R"({"mode":"translate","language":"mixed"})"), "unexpected_value"},
      {setting("output_language", R"({"mode":"translate"})"), "unexpected_fields"},
      {setting("output_language", R"({"mode":"preserve","language":"en"})"), "unexpected_fields"},
      {setting("output_language", R"({})"), "unexpected_value"},
      {setting("output_language", R"({"mode":"translate","language":"he"})"), "ok"},
      {setting("cleanup", R"({"mode":"off","reasoning":"low"})"), "unexpected_fields"},
      {setting("cleanup", R"({"mode":"enabled","selection":)" + kModel + R"(,"reasoning":"provider_default"})"), "ok"},
      {setting("cleanup", R"({"mode":"enabled","selection":)" + kModel + R"(,"reasoning":"max"})"), "unexpected_value"},
      {setting("cleanup", R"({"mode":"on"})"), "unexpected_value"},
      {setting("polish_instructions",
               R"({"instructions":")" + std::string(16384, 'x') + R"(","formatting":)" + kFormatting + "}"),
       "ok"},
      {setting("polish_instructions",
               R"({"instructions":")" + std::string(16385, 'x') + R"(","formatting":)" + kFormatting + "}"),
       "invalid_polish_instructions"},
      {setting("polish_instructions", R"({"instructions":"  \n ","formatting":)" + kFormatting + "}"),
       "invalid_polish_instructions"},
      {setting("polish_instructions", R"({"instructions":"","formatting":)" + kFormatting + "}"),
       "invalid_polish_instructions"},
      {setting("polish_instructions", R"({"instructions":"a\u0000","formatting":)" + kFormatting + "}"),
       "invalid_polish_instructions"},
      {setting("polish_instructions", R"({"instructions":"\ufeff\ufeff","formatting":)" + kFormatting + "}"), "ok"},
      {setting(
           "polish_instructions",
           R"({"instructions":"x","formatting":{"rewrite":"light","layout":"automatic","lists":true,"remove_fillers":false,"self_corrections":true,"spoken_punctuation":false,"extra":1}})"),
       "unexpected_fields"},
      {setting(
           "polish_instructions",
           R"({"instructions":"x","formatting":{"rewrite":"light","layout":"automatic","lists":"yes","remove_fillers":false,"self_corrections":true,"spoken_punctuation":false}})"),
       "not_a_boolean"},
      {setting(
           "polish_instructions",
           R"({"instructions":"x","formatting":{"rewrite":"Light","layout":"automatic","lists":true,"remove_fillers":false,"self_corrections":true,"spoken_punctuation":false}})"),
       "unexpected_value"},
  };
  // The failure message is cut to 200 bytes, since the instruction rows are over 16000 bytes long.
  for (const auto& row : rows)
    EXPECT_EQ(code_of(Setting::decode(parsed(row.json))), row.code) << row.json.substr(0, 200);
}

// Each setting has one fixed record id, whose last digits are the number of the setting. Stored
// records depend on these numbers, so a changed number would break the match between id and key.
TEST(Setting, IdsAndKeys) {
  EXPECT_EQ(setting_id(SettingKey::ui_language).to_string(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(setting_key_from_id(*base::Uuid::parse("00000000-0000-4000-8000-000000000009")),
            SettingKey::polish_instructions);
  // The last group is hexadecimal: 0a is 10, the first number after the nine settings. It maps to
  // no key, and neither does the nil uuid below.
  EXPECT_FALSE(setting_key_from_id(*base::Uuid::parse("00000000-0000-4000-8000-00000000000a")));
  EXPECT_FALSE(setting_key_from_id(base::Uuid{}));
}

// Not the id of a setting, so it can serve dictionary and transcript records.
const std::string kId = "0f0e0d0c-0b0a-4908-8706-050403020100";
// Stands in for each device, operation and enrollment id. The decoders do not ask that these
// differ from one another.
const std::string kDevice = "11111111-2222-4333-8444-555555555555";

// The category and the id are quoted here, while the revision and the content are raw JSON. The
// defaults give a valid frame, so a row needs to state just the part it breaks.
std::string record(std::string_view category, std::string_view content, std::string id = kId,
                   std::string_view revision = "3") {
  return R"({"schema_version":1,"id":")" + id + R"(","origin_device_id":")" + kDevice + R"(","category":")" +
         std::string(category) + R"(","revision":)" + std::string(revision) + R"(,"content":)" + std::string(content) +
         "}";
}
std::string hint(std::string_view text) {
  return R"({"state":"live","data":{"kind":"hint","enabled":true,"text":)" + std::string(text) + "}}";
}

// Covers the frame of a record, its content state, the dictionary entries and the tie between a
// record's id and its category.
TEST(Record, DecoderTable) {
  const std::string live_hint = hint(R"("teh")");
  const std::string ui = R"({"state":"live","data":)" + setting("ui_language", R"("he")") + "}";
  // The rows with a wrong version also have a bad id, category and revision, so they show that the
  // version is judged before those. The string "1" and the number 1.0 are refused as well; a
  // missing version is a field error. A live setting must sit under the id of its own key, and a
  // dictionary entry may not take a setting's id, though 0a is free. A deleted setting passes
  // under kId, as its content names no key to compare. Here U+FEFF counts as blank, unlike in
  // polish instructions.
  const Row rows[] = {
      {record("dictionary", live_hint), "ok"},
      {R"({"schema_version":2,"id":"x","origin_device_id":"x","category":"x","revision":0,"content":1})",
       "unsupported_version"},
      {R"({"schema_version":"1","id":"x","origin_device_id":"x","category":"x","revision":0,"content":1})",
       "unsupported_version"},
      {R"({"schema_version":1.0,"id":"x","origin_device_id":"x","category":"x","revision":0,"content":1})",
       "unsupported_version"},
      {R"({"id":"x","origin_device_id":"x","category":"x","revision":0,"content":1})", "unexpected_fields"},
      {"[]", "not_an_object"},
      {record("dictionary", live_hint, "0F0E0D0C-0B0A-4908-8706-050403020100"), "invalid_uuid"},
      {record("Dictionary", live_hint), "unknown_category"},
      {record("dictionary", live_hint, kId, "0"), "not_positive"},
      {record("dictionary", live_hint, kId, "9007199254740992"), "not_a_safe_integer"},
      {record("dictionary", R"({"state":"deleted","data":{}})"), "unexpected_fields"},
      {record("dictionary", R"({"state":"Deleted"})"), "unknown_content_state"},
      {record("dictionary", R"([])"), "unknown_content_state"},
      {record("dictionary", R"({"data":{}})"), "unknown_content_state"},
      {record("settings", R"({"state":"deleted"})", kId), "ok"},
      {record("dictionary", R"({"state":"live","data":[]})"), "unknown_entry_kind"},
      {record("dictionary", R"({"state":"live","data":{"kind":5}})"), "unknown_entry_kind"},
      {record("dictionary", R"({"state":"live","data":{"kind":"HINT","enabled":true,"text":"a"}})"),
       "unknown_entry_kind"},
      {record("dictionary", R"({"state":"live","data":{"kind":"hint","enabled":true,"text":"a","from":"b"}})"),
       "unexpected_fields"},
      {record("dictionary", R"({"state":"live","data":{"kind":"hint","enabled":1,"text":"a"}})"), "not_a_boolean"},
      {record("dictionary", R"({"state":"live","data":{"kind":"correction","enabled":true,"from":5,"to":"b"}})"),
       "not_a_string"},
      {record("dictionary", R"({"state":"live","data":{"kind":"snippet","enabled":true,"phrase":"p","text":" "}})"),
       "invalid_dictionary_text"},
      {record("dictionary", hint(R"("")")), "invalid_dictionary_text"},
      {record("dictionary", hint(R"("  \ufeff ")")), "invalid_dictionary_text"},
      {record("dictionary", hint(R"("a\u0000b")")), "invalid_dictionary_text"},
      {record("dictionary", hint("\"" + std::string(8193, 'a') + "\"")), "invalid_dictionary_text"},
      {record("dictionary", hint("\"" + std::string(8192, 'a') + "\"")), "ok"},
      {record("dictionary", hint(R"("  a  ")")), "ok"},
      {record("dictionary", live_hint, "00000000-0000-4000-8000-000000000001"), "id_mismatch"},
      {record("dictionary", live_hint, "00000000-0000-4000-8000-00000000000a"), "ok"},
      {record("settings", ui, "00000000-0000-4000-8000-000000000002"), "id_mismatch"},
      {record("settings", ui, "00000000-0000-4000-8000-000000000001"), "ok"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(code_of(Record::decode(parsed(row.json))), row.code) << row.json.substr(0, 300);
}

// A dictionary record whose compact form is exactly `size` bytes, its hint padded with letters.
json::Value record_of_size(std::size_t size) {
  // The frame with an empty hint is already compact and 234 bytes long. The requested size must be
  // larger than that, or the unsigned subtractions below wrap round.
  std::string base = record("dictionary", hint(R"("")"));
  std::size_t room = size - base.size();
  // Plain letters need no escape, so each adds exactly one byte. For a size of 1000 the room is
  // 766: one "b" and 765 times "a".
  std::string text = "b" + std::string(room - 1, 'a');
  json::Value v = parsed(record("dictionary", hint("\"" + text + "\"")));
  // Checks the helper itself, because a size wrong by one byte would make the limit test
  // meaningless.
  EXPECT_EQ(json::compact_size(v), size);
  return v;
}

TEST(Record, SizeLimitComesFirst) {
  // Both hints are far over the text limit, so only the size step can tell the two apart.
  json::Value at = record_of_size(kMaxRecordBytes);
  // Exactly at the limit the size step lets the record through, and the text rule refuses it
  // instead.
  EXPECT_EQ(code_of(Record::decode(at)), "invalid_dictionary_text");
  json::Value over = record_of_size(kMaxRecordBytes + 1);
  EXPECT_EQ(code_of(Record::decode(over)), "record_too_large");
  // An array would otherwise give "not_an_object", as the table shows for "[]". With its brackets
  // and quotes this one is 4 bytes over the limit, so the size is judged even before the type.
  json::Value array = json::Value::array({std::string(kMaxRecordBytes, 'a')});
  EXPECT_EQ(code_of(Record::decode(array)), "record_too_large");
}

// The frame is written with "schema_version" first and "state" before "data". The expected text
// has the keys sorted at every level, so equal records give equal bytes.
TEST(Record, EncodesInCompactOrder) {
  auto r = Record::decode(parsed(record("dictionary", hint(R"("teh")"))));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(json::compact(r->encode()),
            R"({"category":"dictionary","content":{"data":{"enabled":true,"kind":"hint","text":"teh"},"state":"live"},)"
            R"("id":"0f0e0d0c-0b0a-4908-8706-050403020100","origin_device_id":"11111111-2222-4333-8444-555555555555",)"
            R"("revision":3,"schema_version":1})");
}

// Takes every setting key, each dictionary entry kind and both transcript forms through decode and
// encode, live and deleted.
TEST(Record, RoundTripsEveryKind) {
  const std::string transcript_original =
      R"({"kind":"original","attempt_id":")" + kDevice +
      R"(","recorded_at_ms":17,"input_language":"mixed","output_language":{"mode":"translate","language":"en"},"selection":)" +
      kModel + R"(,"text":"hello"})";
  // A derived transcript may have an empty text, unlike a hint, and this row keeps it that way.
  const std::string transcript_derived = R"({"kind":"edited","original_record_id":")" + kDevice +
                                         R"(","parent_record_id":")" + kDevice + R"(","created_at_ms":5,"text":""})";
  const std::string polish = R"({"instructions":"Be brief.","formatting":)" + kFormatting + "}";
  const std::string cleanup = R"({"mode":"enabled","selection":)" + kModel + R"(,"reasoning":"high"})";
  struct Case {
    std::string category, data, id;
  };
  // Each setting stands under the id of its key, numbers 1 to 9, since a live one under another id
  // gives "id_mismatch". The "cleanup" key appears twice because its fields differ between the
  // modes "enabled" and "off". The hint " spaced " shows that outer blanks survive and are not
  // trimmed.
  const Case cases[] = {
      {"settings", setting("ui_language", R"("he")"), "00000000-0000-4000-8000-000000000001"},
      {"settings", setting("output_language", R"({"mode":"preserve"})"), "00000000-0000-4000-8000-000000000003"},
      {"settings", setting("transcription_model", kModel), "00000000-0000-4000-8000-000000000004"},
      {"settings", setting("cleanup", cleanup), "00000000-0000-4000-8000-000000000006"},
      {"settings", setting("cleanup", R"({"mode":"off"})"), "00000000-0000-4000-8000-000000000006"},
      {"settings", setting("polish_instructions", polish), "00000000-0000-4000-8000-000000000009"},
      {"settings", setting("input_language", R"("mixed")"), "00000000-0000-4000-8000-000000000002"},
      {"settings", setting("dictation_mode", R"("super")"), "00000000-0000-4000-8000-000000000005"},
      {"settings", setting("delivery", R"("raw")"), "00000000-0000-4000-8000-000000000007"},
      {"settings", setting("theme", R"("system")"), "00000000-0000-4000-8000-000000000008"},
      {"dictionary", R"({"kind":"hint","enabled":true,"text":" spaced "})", kId},
      {"dictionary", R"({"kind":"correction","enabled":false,"from":"teh","to":"the"})", kId},
      {"dictionary", R"({"kind":"snippet","enabled":true,"phrase":"sig","text":"Regards"})", kId},
      {"transcripts", transcript_original, kId},
      {"transcripts", transcript_derived, kId},
  };
  for (const auto& c : cases) {
    // Each case runs twice, live with its data and deleted without it, which makes 30 records from
    // 15 cases. The second literal is wrapped in std::string because a braced list in a range loop
    // needs elements of one type.
    for (const std::string& content :
         {R"({"state":"live","data":)" + c.data + "}", std::string(R"({"state":"deleted"})")}) {
      const json::Value value = parsed(record(c.category, content, c.id));
      auto r = Record::decode(value);
      // The error is read only when the assertion fails, as the streamed part of the macro is
      // skipped on success. That matters because a successful result holds no error.
      ASSERT_TRUE(r.has_value()) << c.data << " " << r.error().text;
      // Comparing with the input catches a field that decode drops. The second decode below could
      // not show that, since both of its sides would lack the field.
      EXPECT_EQ(r->encode(), value) << c.data;
      auto again = Record::decode(r->encode());
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, *r);
    }
  }
}

// Builds a consent around the transcripts value, the part with the most rules. The second argument
// holds the revision and the epoch as bare members, so a row can leave one out or swap in another
// name. The dictionary toggle and the uid stay fixed.
std::string consent(std::string_view transcripts, std::string_view rest = R"("revision":1,"account_epoch":1)",
                    std::string_view version = "1",
                    std::string_view settings_toggle = R"({"enabled":false,"generation":1})") {
  return R"({"schema_version":)" + std::string(version) + R"(,"uid":"u1",)" + std::string(rest) + R"(,"settings":)" +
         std::string(settings_toggle) + R"(,"dictionary":{"enabled":false,"generation":1},"transcripts":)" +
         std::string(transcripts) + "}";
}

TEST(Consent, DecoderTable) {
  const std::string off = R"({"enabled":false,"generation":1,"history":{"mode":"off"}})";
  // The smallest accepted enrollment: switched on, with an enrollment id and a mode.
  const std::string enrolled =
      R"({"enabled":true,"generation":3,"history":{"enrollment_id":")" + kDevice + R"(","mode":"future_only"}})";
  // In transcripts, a wrong mode, a non-boolean "enabled" or an extra member beside mode "off"
  // gives "invalid_history". An extra member beside an enrollment gives "unexpected_fields", and a
  // settings toggle with a non-boolean gives "not_a_boolean". The row with version 2 has an array
  // for transcripts, so it shows that the version is judged first. The row without a revision has
  // "extra" in its place: the number of members is right, but the names are not.
  const Row rows[] = {
      {consent(off), "ok"},
      {consent(enrolled), "ok"},
      {consent(R"({"enabled":true,"generation":3,"history":{"enrollment_id":")" + kDevice + R"(","mode":"all"}})"),
       "invalid_history"},
      {consent(
           R"({"enabled":true,"generation":3,"history":{"enrollment_id":"11111111-2222-4333-8444-55555555555A","mode":"future_only"}})"),
       "invalid_uuid"},
      {consent(R"({"enabled":true,"generation":3,"history":{"enrollment_id":")" + kDevice +
               R"(","mode":"future_only","x":1}})"),
       "unexpected_fields"},
      {consent(R"({"enabled":false,"generation":1,"history":{"mode":"off","x":1}})"), "invalid_history"},
      {consent(R"({"enabled":false,"generation":1})"), "unexpected_fields"},
      {consent(R"({"enabled":"no","generation":1,"history":{"mode":"off"}})"), "invalid_history"},
      {consent(R"({"enabled":false,"generation":0,"history":{"mode":"off"}})"), "not_positive"},
      {consent(R"([])"), "not_an_object"},
      {consent("[]", R"("revision":1,"account_epoch":1)", "2"), "unsupported_version"},
      {consent(off, R"("account_epoch":1,"extra":1)"), "unexpected_fields"},
      {consent(off, R"("revision":0,"account_epoch":1)"), "not_positive"},
      {consent(off, R"("revision":1,"account_epoch":9007199254740992)"), "not_a_safe_integer"},
      {consent(off, R"("revision":1,"account_epoch":1)", "1", R"({"enabled":1,"generation":1})"), "not_a_boolean"},
      {consent(off, R"("revision":1,"account_epoch":1)", "1", R"({"enabled":true,"generation":0})"), "not_positive"},
      {"5", "not_an_object"},
  };
  for (const auto& row : rows) EXPECT_EQ(code_of(Consent::decode(parsed(row.json))), row.code) << row.json;
}

// Follows the two counters of a consent: the revision of the whole and the generation of each
// category.
TEST(Consent, InitialNextAndToggle) {
  Consent initial = Consent::initial("u1");
  EXPECT_EQ(json::compact(initial.encode()),
            R"({"account_epoch":1,"dictionary":{"enabled":false,"generation":1},"revision":1,)"
            R"("schema_version":1,"settings":{"enabled":false,"generation":1},)"
            R"("transcripts":{"enabled":false,"generation":1,"history":{"mode":"off"}},"uid":"u1"})");
  // The starting consent must itself be acceptable to decode, or a new account could not read back
  // its own state.
  EXPECT_EQ(Consent::decode(initial.encode()).value(), initial);

  // next returns a changed copy and leaves the initial consent as it was, which the steps below
  // rely on. Switching settings on takes the revision from 1 to 2 and the generation from 1 to 2.
  Consent on = initial.next(Category::settings, true);
  EXPECT_EQ(on.revision, 2u);
  // The extra parentheses are needed because the preprocessor would split the macro arguments at
  // the comma inside the braces.
  EXPECT_EQ(on.settings, (Toggle{true, 2}));
  // Asking for the state it already has still raises the revision, to 3, but the generation stays
  // at 2, because the toggle did not change.
  Consent again = on.next(Category::settings, true);
  EXPECT_EQ(again.revision, 3u);
  EXPECT_EQ(again.settings, (Toggle{true, 2}));

  // The same rule for transcripts that are already off: a new revision, the old generation.
  Consent off = initial.next(Category::transcripts, false);
  EXPECT_EQ(off.revision, 2u);
  EXPECT_EQ(off.transcripts_generation(), 1u);

  Consent enrolled = initial;
  // The transcripts member is a plain JSON value, so the test can set an enrolled state directly
  // without going through next.
  enrolled.transcripts = parsed(R"({"enabled":true,"generation":4,"history":{"enrollment_id":")" + kDevice +
                                R"(","mode":"include_existing"}})");
  // Leaving raises the generation from 4 to 5 and replaces the history by mode "off", so the
  // enrollment id does not outlive the enrollment.
  Consent left = enrolled.next(Category::transcripts, false);
  EXPECT_EQ(left.transcripts, parsed(R"({"enabled":false,"generation":5,"history":{"mode":"off"}})"));

  // The toggle reader copes with values that decode refuses; without "history" neither of these
  // two would pass it. It keeps a usable "enabled", takes false when that is missing, and falls
  // back to generation 1 for -3 and for 2.5.
  Consent odd = initial;
  odd.transcripts = parsed(R"({"enabled":true,"generation":-3})");
  EXPECT_EQ(odd.toggle(Category::transcripts), (Toggle{true, 1}));
  odd.transcripts = parsed(R"({"generation":2.5})");
  EXPECT_EQ(odd.toggle(Category::transcripts), (Toggle{false, 1}));
}

// Unlike in record(), the category, uid and record id are raw JSON and bring their own quotes, so
// a row can pass the number 2 as a category. The extra members go last and start with a comma.
std::string operation(std::string_view category, std::string_view extra = "", std::string_view uid = R"("u1")",
                      std::string_view base = "0", std::string_view generation = "1",
                      std::string_view content = R"({"state":"deleted"})", std::string_view version = "1",
                      std::string_view record_id = "\"0f0e0d0c-0b0a-4908-8706-050403020100\"") {
  return R"({"schema_version":)" + std::string(version) + R"(,"uid":)" + std::string(uid) +
         R"(,"account_epoch":1,"consent_generation":)" + std::string(generation) + R"(,"category":)" +
         std::string(category) + R"(,"operation_id":")" + kDevice + R"(","device_id":")" + kDevice +
         R"(","record_id":)" + std::string(record_id) + R"(,"origin_device_id":")" + kDevice + R"(","base_revision":)" +
         std::string(base) + R"(,"content":)" + std::string(content) + std::string(extra) + "}";
}

TEST(Operation, DecoderTable) {
  // The one member that depends on the category: transcripts must have it and settings must not.
  const std::string enrolment = R"(,"history_enrollment_id":")" + kDevice + "\"";
  std::string multi;
  // Each of these letters takes two bytes in UTF-8, so the uid has 128 characters in 256 bytes. It
  // is accepted while 129 plain letters are not, so the limit counts characters.
  for (int i = 0; i < 128; ++i) multi += "é";
  // The base revision must leave room for its successor. 9007199254740990 can still become
  // 9007199254740991, the largest safe integer; starting from that one gives "revision_exhausted".
  // The row with both version 2 and a bad record id shows that the version is judged before the
  // ids.
  const Row rows[] = {
      {operation(R"("dictionary")"), "ok"},
      {operation(R"("transcripts")", enrolment), "ok"},
      {operation(R"("transcripts")"), "unexpected_fields"},
      {operation(R"("settings")", enrolment), "unexpected_fields"},
      {operation("2"), "not_a_string"},
      {operation(R"("notes")"), "unknown_category"},
      {operation(R"("dictionary")", "", R"("u1")", "9007199254740990"), "ok"},
      {operation(R"("dictionary")", "", R"("u1")", "9007199254740991"), "revision_exhausted"},
      {operation(R"("dictionary")", "", R"("")"), "invalid_uid"},
      {operation(R"("dictionary")", "", "\"" + std::string(129, 'u') + "\""), "invalid_uid"},
      {operation(R"("dictionary")", "", "\"" + multi + "\""), "ok"},
      {operation(R"("dictionary")", "", R"("a\u0000")"), "invalid_uid"},
      {operation(R"("dictionary")", "", R"("u1")", "0", "0"), "not_positive"},
      {operation(R"("dictionary")", "", R"("u1")", "0", "1", R"({"state":"deleted"})", "2", "\"bad\""),
       "unsupported_version"},
      {operation(R"("dictionary")", "", R"("u1")", "0", "1", R"({"state":"deleted"})", "1", "\"bad\""), "invalid_uuid"},
      {operation(R"("dictionary")", "", R"("u1")", "0", "1", R"({"state":"gone"})"), "unknown_content_state"},
  };
  for (const auto& row : rows) EXPECT_EQ(code_of(Operation::decode(parsed(row.json))), row.code) << row.json;
}

TEST(Operation, SizeLimitAndRecord) {
  json::Value op = parsed(operation(R"("dictionary")", "", R"("u1")", "9007199254740990"));
  auto decoded = Operation::decode(op);
  ASSERT_TRUE(decoded.has_value());
  // The highest base that is accepted yields a record whose revision is exactly the largest safe
  // integer, so the sum above it does not pass the limit.
  EXPECT_EQ(decoded->record(decoded->base_revision + 1).revision, json::kMaxSafeInteger);
  EXPECT_TRUE(decoded->deletes());

  // Padded with a uid that breaks the uid rule, so only the size step tells the two apart.
  const std::size_t base = json::compact_size(parsed(operation(R"("dictionary")", "", R"("")")));
  auto padded = [&](std::size_t size) {
    return parsed(operation(R"("dictionary")", "", "\"" + std::string(size - base, 'u') + "\""));
  };
  // Checks the padding first, so that the two results below really lie on either side of the
  // limit.
  EXPECT_EQ(json::compact_size(padded(kMaxRecordBytes)), kMaxRecordBytes);
  EXPECT_EQ(code_of(Operation::decode(padded(kMaxRecordBytes))), "invalid_uid");
  EXPECT_EQ(code_of(Operation::decode(padded(kMaxRecordBytes + 1))), "record_too_large");
  // The quotes bring this bare string to 2 bytes over the limit. It is refused for its size before
  // anything asks whether it is an object.
  EXPECT_EQ(code_of(Operation::decode(json::Value(std::string(kMaxRecordBytes, 'x')))), "record_too_large");
}

TEST(Operation, RoundTripsEveryCategory) {
  const std::string enrolment = R"(,"history_enrollment_id":")" + kDevice + "\"";
  const std::string live_setting = R"({"state":"live","data":)" + setting("theme", R"("dark")") + "}";
  // A live setting goes under its own record id, here number 8 for "theme". The base revision 4
  // and generation 2 differ from the defaults, so a mix-up of the two would show.
  const std::string settings_op = operation(R"("settings")", "", R"("u1")", "4", "2", live_setting, "1",
                                            "\"00000000-0000-4000-8000-000000000008\"");
  // Live and deleted dictionary entries, a live setting, and a transcript with its enrollment id.
  const std::string rows[] = {
      operation(R"("dictionary")", "", R"("u1")", "2", "1", hint(R"("x")")),
      operation(R"("dictionary")"),
      settings_op,
      operation(R"("transcripts")", enrolment),
  };
  for (const auto& text : rows) {
    json::Value value = parsed(text);
    auto op = Operation::decode(value);
    ASSERT_TRUE(op.has_value()) << text << op.error().text;
    // The comparison with the input shows that nothing was lost on the way in; the next line shows
    // that the encoded form decodes to an equal operation.
    EXPECT_EQ(op->encode(), value);
    EXPECT_EQ(Operation::decode(op->encode()).value(), *op);
  }
}

}  // namespace
}  // namespace account_sync::wire

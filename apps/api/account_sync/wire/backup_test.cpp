// The portable file: every refusal in the order the decoder checks, the size and count bounds at
// their edges, and a golden file that decodes and writes back to the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/api/account_sync/wire/backup.h"
#include "base/fs/read.h"

namespace account_sync::wire {
namespace {

// Flattens a result of any type to one string, so successes and refusals can share the table's
// expected column.
template <class T>
std::string code_of(const json::Read<T>& r) {
  return r.has_value() ? "ok" : std::string(r.error().text);
}

const std::string kDevice = "11111111-2222-4333-8444-555555555555";

// The n-th dictionary id: unique, version 4, never one of the fixed setting ids.
std::string entry_id(std::size_t n) {
  // 36 characters of id and the terminating zero. The number fills the first group in hex, so 7
  // gives 00000007-0000-4000-8000-0000000000ff; the ff ending keeps it apart from the setting ids,
  // which end in 01 to 09.
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08zx-0000-4000-8000-0000000000ff", n);
  return buf;
}

// The parts are spliced in without escaping, so a malformed id or category reaches the decoder
// exactly as given. The id and category come without quotes, but data must already be JSON text.
std::string export_record(std::string_view category, std::string_view id, std::string_view data) {
  return R"({"schema_version":1,"id":")" + std::string(id) + R"(","origin_device_id":")" + kDevice +
         R"(","category":")" + std::string(category) + R"(","data":)" + std::string(data) + "}";
}
// The text lands between quotes as it is, so a caller that wants a quote or backslash in it must
// pass the JSON escape.
std::string hint_data(std::string_view text = "teh") {
  return R"({"kind":"hint","enabled":true,"text":")" + std::string(text) + R"("})";
}
std::string hint(std::size_t n) { return export_record("dictionary", entry_id(n), hint_data()); }
// The default id is the one fixed for ui_language. Passing another setting's id builds a record
// that is well formed but refused with id_mismatch.
std::string ui_language(std::string_view id = "00000000-0000-4000-8000-000000000001") {
  return export_record("settings", id, R"({"kind":"setting","key":"ui_language","value":"en"})");
}

// The comma is added only once something has been written, so two items "1" give 1,1 and no items
// give empty text, which makes file({}, {}) hold two empty arrays.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}
// Builds a whole file around the two lists. The extra text goes in after the dictionary array and
// before the closing brace, so it has to bring its own leading comma.
std::string file(const std::vector<std::string>& settings, const std::vector<std::string>& dictionary,
                 std::string_view extra = "") {
  return R"({"format":"vantel-quillo-portable","format_version":1,"export_id":"f47ac10b-58cc-4372-a567-0e02b2c3d479",)"
         R"("created_at_ms":0,"settings":[)" +
         joined(settings) + R"(],"dictionary":[)" + joined(dictionary) + "]" + std::string(extra) + "}";
}
// The copies are identical, so real records built this way would share an id. The count rows pass
// the bare number 1 instead, which is not a record at all.
std::vector<std::string> repeated(std::size_t count, const std::string& item) {
  return std::vector<std::string>(count, item);
}
// Makes a dictionary with the given number of each kind, in the order hints, corrections,
// snippets.
std::vector<std::string> entries(std::size_t hints, std::size_t corrections, std::size_t snippets) {
  std::vector<std::string> out;
  // One number runs on across all three kinds, so 201, 50 and 49 entries take the numbers 0 to 299
  // with no repeat. If it restarted for each kind, the over-limit rows would stop at duplicate_id
  // and never reach the count per kind.
  std::size_t n = 0;
  for (std::size_t i = 0; i < hints; ++i) out.push_back(hint(n++));
  for (std::size_t i = 0; i < corrections; ++i)
    out.push_back(export_record("dictionary", entry_id(n++), R"({"kind":"correction","enabled":true,"from":"a","to":"b"})"));
  for (std::size_t i = 0; i < snippets; ++i)
    out.push_back(export_record("dictionary", entry_id(n++), R"({"kind":"snippet","enabled":false,"phrase":"a","text":"b"})"));
  return out;
}

// Trailing spaces are legal JSON whitespace, so the padded file still parses to the same value and
// only its byte count changes. The size must not be below the text's own length, because the
// subtraction is unsigned.
std::string padded(std::string text, std::size_t size) {
  text.append(size - text.size(), ' ');
  return text;
}

// One case of the table: the name is printed when the row fails, the text is the input, and the
// code is what code_of must return.
struct Row {
  std::string name;
  std::string text;
  std::string code;
};

TEST(Backup, DecoderTable) {
  // The four leading members without braces or a trailing comma, for rows that need an odd or
  // missing list and so cannot use file().
  const std::string header =
      R"("format":"vantel-quillo-portable","format_version":1,"export_id":"f47ac10b-58cc-4372-a567-0e02b2c3d479","created_at_ms":0)";
  // A file one byte over the bound that is not even JSON: refused for its size, so it was not parsed.
  const std::string unparsable(kMaxBackupBytes + 1, '{');
  // Some rows break more than one rule on purpose, and the expected code then pins which check
  // comes first. The version 2 row also lacks the lists, yet must report the version; the row with
  // one bad setting and 601 dictionary items must report the setting, since that list is read
  // first.
  const Row rows[] = {
      {"both lists empty", file({}, {}), "ok"},
      {"exactly the byte bound", padded(file({}, {}), kMaxBackupBytes), "ok"},
      {"one byte over the bound", padded(file({}, {}), kMaxBackupBytes + 1), "too_large"},
      {"over the bound and not JSON", unparsable, "too_large"},
      {"at the bound and not JSON", unparsable.substr(1), "malformed_json"},
      {"repeated member", R"({"format":"a","format":"b"})", "malformed_json"},
      {"repeated member in a record", file({}, {R"({"schema_version":1,"schema_version":1})"}), "malformed_json"},
      {"array", "[]", "not_an_object"},
      {"no format", R"({"format_version":1})", "not_a_portable_file"},
      {"format not a string", R"({"format":1,"format_version":1})", "not_a_portable_file"},
      {"other format", R"({"format":"vantel-quillo-portable2","format_version":1})", "not_a_portable_file"},
      {"version 2", R"({"format":"vantel-quillo-portable","format_version":2})", "unsupported_version"},
      {"version 1.0", R"({"format":"vantel-quillo-portable","format_version":1.0})", "unsupported_version"},
      {"no version", R"({"format":"vantel-quillo-portable"})", "unsupported_version"},
      {"extra member", file({}, {}, R"(,"note":"x")"), "unexpected_fields"},
      {"missing list", "{" + header + R"(,"settings":[]})", "unexpected_fields"},
      {"export id number",
       R"({"format":"vantel-quillo-portable","format_version":1,"export_id":1,"created_at_ms":0,"settings":[],"dictionary":[]})",
       "not_a_string"},
      {"export id upper case",
       R"({"format":"vantel-quillo-portable","format_version":1,"export_id":"F47AC10B-58CC-4372-A567-0E02B2C3D479","created_at_ms":0,"settings":[],"dictionary":[]})",
       "invalid_uuid"},
      {"time over 2^53 - 1",
       R"({"format":"vantel-quillo-portable","format_version":1,"export_id":"f47ac10b-58cc-4372-a567-0e02b2c3d479","created_at_ms":9007199254740992,"settings":[],"dictionary":[]})",
       "not_a_safe_integer"},
      {"time negative",
       R"({"format":"vantel-quillo-portable","format_version":1,"export_id":"f47ac10b-58cc-4372-a567-0e02b2c3d479","created_at_ms":-1,"settings":[],"dictionary":[]})",
       "not_a_safe_integer"},
      {"settings not an array", "{" + header + R"(,"settings":{},"dictionary":[]})", "not_an_array"},
      {"dictionary not an array", "{" + header + R"(,"settings":[],"dictionary":null})", "not_an_array"},
      {"9 settings", file(std::vector<std::string>{
                               ui_language("00000000-0000-4000-8000-000000000001"),
                               export_record("settings", "00000000-0000-4000-8000-000000000002",
                                             R"({"kind":"setting","key":"input_language","value":"mixed"})"),
                               export_record("settings", "00000000-0000-4000-8000-000000000003",
                                             R"({"kind":"setting","key":"output_language","value":{"mode":"preserve"}})"),
                               export_record("settings", "00000000-0000-4000-8000-000000000004",
                                             R"({"kind":"setting","key":"transcription_model","value":{"provider":"openai","model":"whisper-1"}})"),
                               export_record("settings", "00000000-0000-4000-8000-000000000005",
                                             R"({"kind":"setting","key":"dictation_mode","value":"super"})"),
                               export_record("settings", "00000000-0000-4000-8000-000000000006",
                                             R"({"kind":"setting","key":"cleanup","value":{"mode":"off"}})"),
                               export_record("settings", "00000000-0000-4000-8000-000000000007",
                                             R"({"kind":"setting","key":"delivery","value":"raw"})"),
                               export_record("settings", "00000000-0000-4000-8000-000000000008",
                                             R"({"kind":"setting","key":"theme","value":"system"})"),
                               export_record("settings", "00000000-0000-4000-8000-000000000009",
                                             R"({"kind":"setting","key":"polish_instructions","value":{"instructions":"x","formatting":{"rewrite":"light","layout":"automatic","lists":true,"remove_fillers":false,"self_corrections":true,"spoken_punctuation":false}}})"),
                           },
                           {}),
       "ok"},
      // Ten elements that are not even records: the count refuses them before any is read.
      {"10 settings", file(repeated(10, "1"), {}), "too_many_records"},
      {"601 dictionary records", file({}, repeated(601, "1")), "too_many_records"},
      {"settings before dictionary", file({"1"}, repeated(601, "1")), "not_an_object"},
      {"200 of each kind", file({}, entries(200, 200, 200)), "ok"},
      {"201 hints among 300", file({}, entries(201, 50, 49)), "too_many_entries"},
      {"201 corrections", file({}, entries(0, 201, 0)), "too_many_entries"},
      {"201 snippets", file({}, entries(0, 0, 201)), "too_many_entries"},
      {"two settings of one key", file({ui_language(), ui_language()}, {}), "duplicate_id"},
      {"two entries of one id", file({}, {hint(7), hint(7)}), "duplicate_id"},
      {"dictionary record with a setting id",
       file({}, {export_record("dictionary", "00000000-0000-4000-8000-000000000001", hint_data())}), "id_mismatch"},
      {"setting under another key's id", file({ui_language("00000000-0000-4000-8000-000000000002")}, {}),
       "id_mismatch"},
      {"settings record in the dictionary", file({}, {export_record("settings", entry_id(1), hint_data())}),
       "wrong_category"},
      {"dictionary record in the settings", file({export_record("dictionary", entry_id(1), hint_data())}, {}),
       "wrong_category"},
      {"transcripts record", file({}, {export_record("transcripts", entry_id(1), "{}")}), "wrong_category"},
      {"category Settings", file({}, {export_record("Settings", entry_id(1), hint_data())}), "unknown_category"},
      {"category not a string",
       file({}, {R"({"schema_version":1,"id":")" + entry_id(1) + R"(","origin_device_id":")" + kDevice +
                 R"(","category":2,"data":{}})"}),
       "not_a_string"},
      {"record not an object", file({}, {"[]"}), "not_an_object"},
      {"record with revision",
       file({}, {R"({"schema_version":1,"id":")" + entry_id(1) + R"(","origin_device_id":")" + kDevice +
                 R"(","category":"dictionary","data":{},"revision":1})"}),
       "unexpected_fields"},
      {"record version 2",
       file({}, {R"({"schema_version":2,"id":")" + entry_id(1) + R"(","origin_device_id":")" + kDevice +
                 R"(","category":"dictionary","data":{}})"}),
       "unsupported_version"},
      {"record id malformed", file({}, {export_record("dictionary", "not-a-uuid", hint_data())}), "invalid_uuid"},
      {"origin device malformed",
       file({}, {R"({"schema_version":1,"id":")" + entry_id(1) +
                 R"(","origin_device_id":"X","category":"dictionary","data":{}})"}),
       "invalid_uuid"},
      {"entry of unknown kind", file({}, {export_record("dictionary", entry_id(1), R"({"kind":"macro"})")}),
       "unknown_entry_kind"},
      {"blank hint", file({}, {export_record("dictionary", entry_id(1), hint_data("  "))}), "invalid_dictionary_text"},
  };
  // An expectation, not an assertion, so one failing row does not hide the results of the rows
  // after it.
  for (const auto& row : rows) EXPECT_EQ(code_of(Backup::decode(row.text)), row.code) << row.name;
}

// Records whose dictionary list comes to exactly `size` bytes in compact form.
Backup dictionary_of_size(std::size_t size) {
  Backup backup;
  // Forty hints with distinct ids stay well under the limit of 200 per kind, so the list's size is
  // the only rule these backups can break.
  for (std::size_t n = 0; n < 40; ++n) {
    ExportRecord record;
    record.id = *base::Uuid::parse(entry_id(n));
    record.origin_device_id = *base::Uuid::parse(kDevice);
    // Forty texts of 6,000 bytes make 240,000, which leaves 22,144 of the 262,144 allowed for ids,
    // member names, punctuation and the growth below.
    record.data.value = Entry{Entry::Kind::hint, true, std::string(6000, 'x'), ""};
    backup.dictionary.push_back(std::move(record));
  }
  // Measures by building the real array and writing it out, without calling dictionary_list_bytes.
  // The bound tests therefore compare that function's arithmetic with actual output instead of
  // with itself.
  auto measured = [&] {
    json::Value list = json::Value::array();
    for (const auto& record : backup.dictionary) list.push_back(record.encode());
    return json::compact(list).size();
  };
  // Grow the texts, each up to the entry bound, until the list has the size asked for.
  for (auto& record : backup.dictionary) {
    auto& text = std::get<Entry>(record.data.value).first;
    // Measured again for each record, because the previous append changed the total. Once the size
    // is reached this is 0 and the remaining texts stay as they are. The size asked for must be at
    // least the starting size, or the unsigned subtraction wraps.
    std::size_t missing = size - measured();
    // The filler is plain ASCII, which JSON writes without escapes, so each character appended
    // adds exactly one byte to the list.
    text.append(std::min(missing, kMaxDictionaryTextBytes - text.size()), 'y');
  }
  // Fails here if all forty texts fill up before the total is reached, so a wrong size is not
  // mistaken for a fault in check().
  EXPECT_EQ(measured(), size);
  return backup;
}

TEST(Backup, DictionaryListBytesBound) {
  // The same value is tried through check() alone and through a full decode. For the second, the
  // pretty text must stay within kMaxBackupBytes, otherwise the file would be refused as too_large
  // before the dictionary rule is reached.
  auto at_bound = dictionary_of_size(kMaxBackupDictionaryBytes);
  EXPECT_EQ(code_of(at_bound.check()), "ok");
  EXPECT_EQ(code_of(Backup::decode(at_bound.text())), "ok");
  // A single extra byte turns the result, which pins the bound as inclusive: 262,144 passes and
  // 262,145 does not.
  auto over = dictionary_of_size(kMaxBackupDictionaryBytes + 1);
  EXPECT_EQ(code_of(over.check()), "dictionary_too_large");
  EXPECT_EQ(code_of(Backup::decode(over.text())), "dictionary_too_large");
}

// Members come in the reverse of the written order, with the format last, so the decoder must find
// them by name and not by position.
TEST(Backup, ReadsAnyMemberOrderAndWhitespaceAndKeepsFileOrder) {
  auto backup = Backup::decode(
      "\n\t{ \"dictionary\" : [" + hint(3) + " , " + hint(1) + R"( ], "settings": [], "created_at_ms": 17,)"
      R"( "export_id": "f47ac10b-58cc-4372-a567-0e02b2c3d479", "format_version": 1, "format": "vantel-quillo-portable" } )");
  // Has to stop the test on failure, because the lines below read through the result.
  ASSERT_TRUE(backup.has_value()) << backup.error().text;
  EXPECT_EQ(backup->created_at_ms, 17u);
  ASSERT_EQ(backup->dictionary.size(), 2u);
  // Id 3 was placed before id 1, so a decoder that sorted its records would fail here.
  EXPECT_EQ(backup->dictionary[0].id.to_string(), entry_id(3));
  EXPECT_EQ(backup->dictionary[1].id.to_string(), entry_id(1));
  EXPECT_EQ(backup->dictionary[1].origin_device_id.to_string(), kDevice);
}

// Ties the decoder and the writer to a stored file, so a change in member order, indentation or
// escaping shows up even when both sides still agree with each other.
TEST(Backup, GoldenFileDecodesAndWritesBackTheSameBytes) {
  // The file is found through the environment; with the variable unset the test fails with a
  // message and is not skipped.
  const char* source = std::getenv("PZ_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "PZ_SOURCE_DIR names the source tree";
  const auto path = std::filesystem::path(source) / "apps/api/account_sync/wire/testdata/portable-backup.json";
  auto golden = base::fs::read_file(path);
  ASSERT_TRUE(golden.has_value()) << path;
  auto backup = Backup::decode(*golden);
  ASSERT_TRUE(backup.has_value()) << backup.error().text;
  EXPECT_EQ(backup->export_id.to_string(), "f47ac10b-58cc-4372-a567-0e02b2c3d479");
  EXPECT_EQ(backup->created_at_ms, 1781481600123u);
  // The list lengths are asserted first because the lines below index into both lists.
  ASSERT_EQ(backup->settings.size(), 5u);
  ASSERT_EQ(backup->dictionary.size(), 3u);
  // Position 3 is the theme only because decoding keeps the file's order; reordering the stored
  // file means changing these indexes too.
  EXPECT_EQ(std::get<Setting>(backup->settings[3].data.value).key, SettingKey::theme);
  const auto& snippet = std::get<Entry>(backup->dictionary[2].data.value);
  EXPECT_EQ(snippet.kind, Entry::Kind::snippet);
  // The line break and tab need escapes in JSON, while the slash and the Hebrew letters may be
  // written either way, so this text makes the byte comparison below sensitive to the writer's
  // choices.
  EXPECT_EQ(snippet.second, "Kind regards,\nDana\t/ שלום");
  // Compares every byte, including whitespace and the end of the file, so an editor that adds a
  // final newline to the stored file can break this.
  EXPECT_EQ(backup->text(), *golden);
  // And back through the decoder: the same value.
  auto again = Backup::decode(backup->text());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *backup);
}

}  // namespace
}  // namespace account_sync::wire

/*
 * Reads and writes the portable JSON file. Decoding settles the format and version, then the exact
 * member set, then each list in turn. Rules that no single record can show, such as unique ids and
 * dictionary totals, sit in check(), which decoding runs last on the finished value. Both lists
 * share one record decoder, told which category to expect. The dictionary size rule measures
 * records through their own encode(), so it follows what is really written.
 */
#include "apps/api/account_sync/wire/backup.h"

#include <array>
#include <set>

#include "base/result.h"

namespace account_sync::wire {

using json::fail;
using json::Read;

namespace {

// A missing member and one that does not read as an unsigned integer both give false, so callers
// report either as an unsupported version.
bool is_integer_one(const json::Value* value) {
  return value != nullptr && json::unsigned_value(*value) == std::optional<std::uint64_t>(1);
}

Read<std::vector<ExportRecord>> decode_list(const json::Value& file, std::string_view name, std::size_t bound,
                                            Category category) {
  // Looked up without a presence test, because Backup::decode has already refused a file that
  // lacks either list.
  const json::Value& list = file[std::string(name)];
  if (!list.is_array()) return fail("not_an_array");
  // The length bound comes before any element is looked at, so a huge list costs nothing.
  if (list.size() > bound) return fail("too_many_records");
  std::vector<ExportRecord> out;
  out.reserve(list.size());
  for (const auto& element : list) out.push_back(TRY(ExportRecord::decode(element, category)));
  return out;
}

}  // namespace

Read<ExportRecord> ExportRecord::decode(const json::Value& value, Category expected) {
  TRY(json::object(value, {"schema_version", "id", "origin_device_id", "category", "data"}));
  if (!is_integer_one(json::find(value, "schema_version"))) return fail("unsupported_version");
  auto category_text = TRY(json::string(value, "category"));
  auto category = TRY(parse_category(category_text));
  // A category can parse and still be wrong here: a transcripts record is refused by this line in
  // both lists.
  if (category != expected) return fail("wrong_category");
  ExportRecord out;
  out.id = TRY(json::uuid(value, "id"));
  out.origin_device_id = TRY(json::uuid(value, "origin_device_id"));
  // The id must be decoded before this, since Data::decode takes it; a setting under another key's
  // id fails here with id_mismatch.
  out.data = TRY(Data::decode(category, out.id, value["data"]));
  return out;
}

json::Value ExportRecord::encode() const {
  json::Value out = json::Value::object();
  out["schema_version"] = std::uint64_t{1};
  out["id"] = id.to_string();
  out["origin_device_id"] = origin_device_id.to_string();
  out["category"] = category_name(data.category());
  out["data"] = data.encode();
  return out;
}

Read<Backup> Backup::decode(std::string_view bytes) {
  if (bytes.size() > kMaxBackupBytes) return fail("too_large");
  auto file = TRY(json::parse(bytes));
  if (!file.is_object()) return fail("not_an_object");
  const json::Value* format = json::find(file, "format");
  if (format == nullptr || !format->is_string() || format->get_ref<const std::string&>() != kPortableFormat)
    return fail("not_a_portable_file");
  // Format and version come before the member set, so a version 2 file with different members gets
  // unsupported_version, not unexpected_fields.
  if (!is_integer_one(json::find(file, "format_version"))) return fail("unsupported_version");
  TRY(json::object(file, {"format", "format_version", "export_id", "created_at_ms", "settings", "dictionary"}));
  Backup out;
  out.export_id = TRY(json::uuid(file, "export_id"));
  out.created_at_ms = TRY(json::uint(file, "created_at_ms"));
  out.settings = TRY(decode_list(file, "settings", kMaxBackupSettings, Category::settings));
  out.dictionary = TRY(decode_list(file, "dictionary", kMaxBackupDictionary, Category::dictionary));
  TRY(out.check());
  return out;
}

Read<void> Backup::check() const {
  // One set serves both lists, so a settings id also blocks that id in the dictionary.
  std::set<base::Uuid> seen;
  for (const auto* list : {&settings, &dictionary})
    for (const auto& record : *list)
      if (!seen.insert(record.id).second) return fail("duplicate_id");

  // One slot per entry kind, indexed by the enum's value. 201 hints fail even when the whole list
  // holds only 300 records.
  std::array<std::size_t, 3> counts{};
  for (const auto& record : dictionary)
    if (const auto* entry = std::get_if<Entry>(&record.data.value)) ++counts[static_cast<std::size_t>(entry->kind)];
  for (auto count : counts)
    if (count > kMaxBackupEntriesPerKind) return fail("too_many_entries");

  if (dictionary_list_bytes(dictionary) > kMaxBackupDictionaryBytes) return fail("dictionary_too_large");
  return {};
}

std::size_t dictionary_list_bytes(const std::vector<ExportRecord>& records) {
  // Brackets, a comma between records, and each record as written.
  std::size_t size = 2 + (records.empty() ? 0 : records.size() - 1);
  // Two records of 100 and 120 bytes give 2 + 1 + 220 = 223; an empty list gives 2.
  for (const auto& record : records) size += json::compact_size(record.encode());
  return size;
}

json::Value Backup::encode() const {
  auto list = [](const std::vector<ExportRecord>& records) {
    json::Value out = json::Value::array();
    for (const auto& record : records) out.push_back(record.encode());
    return out;
  };
  json::Value out = json::Value::object();
  out["format"] = kPortableFormat;
  out["format_version"] = std::uint64_t{1};
  out["export_id"] = export_id.to_string();
  out["created_at_ms"] = created_at_ms;
  out["settings"] = list(settings);
  out["dictionary"] = list(dictionary);
  return out;
}

std::string Backup::text() const { return json::pretty(encode()); }

}  // namespace account_sync::wire

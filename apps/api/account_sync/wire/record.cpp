/*
 * Converts records to and from JSON, working from the envelope inward. Record::decode reads the id
 * and category first, because decode_content needs both: it returns an empty Content for a
 * deletion, or calls Data::decode, which picks the reader for the category and then compares the
 * result with the id. TRY hands the first failure straight back to the caller, so moving a check
 * changes which code is reported. The encode functions follow the same nesting and check nothing.
 * No state is kept between calls.
 */
#include "apps/api/account_sync/wire/record.h"

#include <array>

#include "apps/api/account_sync/wire/text.h"
#include "base/result.h"

namespace account_sync::wire {

using json::fail;
using json::Read;

namespace {

constexpr const auto& kCategoryNames = base::json::Enum<Category>::names;

// Says which JSON members fill Entry::first and Entry::second for one kind of entry.
struct EntryForm {
  std::string_view kind;
  std::string_view first;
  std::string_view second;  // empty for a hint
};
// Rows must stay in the order of Entry::Kind: decode_entry casts a row's index to the kind, and
// Entry::encode uses the kind as the index.
constexpr std::array<EntryForm, 3> kEntryForms = {EntryForm{"hint", "text", ""}, EntryForm{"correction", "from", "to"},
                                                  EntryForm{"snippet", "phrase", "text"}};

Read<Entry> decode_entry(const json::Value& value) {
  const json::Value* kind = json::find(value, "kind");
  if (kind == nullptr || !kind->is_string()) return fail("unknown_entry_kind");
  const auto& k = kind->get_ref<const std::string&>();
  // The table's size stands for "not found": "snippet" leaves 2 here, an unlisted kind leaves 3
  // and fails.
  std::size_t at = kEntryForms.size();
  for (std::size_t i = 0; i < kEntryForms.size(); ++i)
    if (kEntryForms[i].kind == k) at = i;
  if (at == kEntryForms.size()) return fail("unknown_entry_kind");
  const auto& form = kEntryForms[at];
  // The member list depends on the kind, so it can be checked only now. A hint has no second
  // member, and its empty name must not be asked for.
  if (form.second.empty()) {
    TRY(json::object(value, {"kind", "enabled", form.first}));
  } else {
    TRY(json::object(value, {"kind", "enabled", form.first, form.second}));
  }
  Entry out;
  out.kind = static_cast<Entry::Kind>(at);
  out.enabled = TRY(json::boolean(value, "enabled"));
  out.first = std::string(TRY(json::string(value, form.first)));
  if (!form.second.empty()) out.second = std::string(TRY(json::string(value, form.second)));
  // texts() leaves out a hint's unused `second`, which dictionary_text would refuse as blank.
  for (auto text : out.texts())
    if (!dictionary_text(text)) return fail("invalid_dictionary_text");
  return out;
}

}  // namespace

std::string_view category_name(Category category) { return kCategoryNames[static_cast<std::size_t>(category)]; }

// The position in the name table is the enumerator's value, so both must keep the same order.
Read<Category> parse_category(std::string_view name) {
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i)
    if (kCategoryNames[i] == name) return static_cast<Category>(i);
  return fail("unknown_category");
}

// The views point into this entry and are valid only while it lives and its texts are unchanged.
std::vector<std::string_view> Entry::texts() const {
  if (kind == Kind::hint) return {first};
  return {first, second};
}

json::Value Entry::encode() const {
  const auto& form = kEntryForms[static_cast<std::size_t>(kind)];
  json::Value out = json::Value::object();
  out["kind"] = form.kind;
  out["enabled"] = enabled;
  out[std::string(form.first)] = first;
  if (!form.second.empty()) out[std::string(form.second)] = second;
  return out;
}

// The empty text fails too, since blank() is true for it.
bool dictionary_text(std::string_view text) {
  return text.size() <= kMaxDictionaryTextBytes && text.find('\0') == std::string_view::npos && !blank(text, true);
}

// The cases follow the order of the alternatives in Data::value; reordering the variant means
// changing them.
Category Data::category() const {
  switch (value.index()) {
    case 0:
      return Category::settings;
    case 1:
      return Category::dictionary;
    default:
      return Category::transcripts;
  }
}

Read<Data> Data::decode(Category category, const base::Uuid& record_id, const json::Value& value) {
  Data out;
  switch (category) {
    case Category::settings:
      out.value = TRY(Setting::decode(value));
      break;
    case Category::dictionary:
      out.value = TRY(decode_entry(value));
      break;
    case Category::transcripts:
      out.value = TRY(history_wire::Transcript::decode(value));
      break;
  }
  // The id can be compared only after decoding, because a setting's expected id comes from the key
  // inside its data.
  TRY(out.check_id(record_id));
  return out;
}

json::Value Data::encode() const {
  return std::visit([](const auto& v) { return v.encode(); }, value);
}

// The theme setting, eighth in key order, passes only under the id ending in 08. An entry or
// transcript under that id fails, so it cannot take a setting's place.
Read<void> Data::check_id(const base::Uuid& record_id) const {
  if (const auto* setting = std::get_if<Setting>(&value)) {
    if (setting_id(setting->key) != record_id) return fail("id_mismatch");
  } else if (is_setting_id(record_id)) {
    return fail("id_mismatch");
  }
  return {};
}

// The state is read before the member list because a deletion has no `data`. For a deletion
// neither the category nor the record id is consulted.
Read<Content> decode_content(Category category, const base::Uuid& record_id, const json::Value& value) {
  const json::Value* state = json::find(value, "state");
  if (state == nullptr || !state->is_string()) return fail("unknown_content_state");
  const auto& s = state->get_ref<const std::string&>();
  if (s == "deleted") {
    TRY(json::object(value, {"state"}));
    return Content{};
  }
  if (s != "live") return fail("unknown_content_state");
  TRY(json::object(value, {"state", "data"}));
  return Content{TRY(Data::decode(category, record_id, value["data"]))};
}

json::Value encode_content(const Content& content) {
  if (!content) return json::Value{{"state", "deleted"}};
  return json::Value{{"state", "live"}, {"data", content->encode()}};
}

Read<Record> Record::decode(const json::Value& value) {
  // Measured on the compact form, so white space between tokens in the received text does not
  // count. Exactly 786,432 bytes still pass.
  if (json::compact_size(value) > kMaxRecordBytes) return fail("record_too_large");
  TRY(json::object(value, {"schema_version", "id", "origin_device_id", "category", "revision", "content"}));
  // Comparing optionals makes an empty result fail in the same way as a wrong number.
  if (json::unsigned_value(value["schema_version"]) != std::optional<std::uint64_t>(1))
    return fail("unsupported_version");
  Record out;
  out.id = TRY(json::uuid(value, "id"));
  auto category_text = TRY(json::string(value, "category"));
  out.category = TRY(parse_category(category_text));
  out.origin_device_id = TRY(json::uuid(value, "origin_device_id"));
  out.revision = TRY(json::positive(value, "revision"));
  // Must come after the id and category are set, as both steer the decoding of the content.
  out.content = TRY(decode_content(out.category, out.id, value["content"]));
  return out;
}

json::Value Record::encode() const {
  json::Value out = json::Value::object();
  // The explicit type stores an unsigned JSON number; a plain 1 would be stored as a signed one.
  out["schema_version"] = std::uint64_t{1};
  out["id"] = id.to_string();
  out["origin_device_id"] = origin_device_id.to_string();
  out["category"] = category_name(category);
  out["revision"] = revision;
  out["content"] = encode_content(content);
  return out;
}

}  // namespace account_sync::wire

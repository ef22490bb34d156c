// The synced record: the envelope every setting, dictionary entry and transcript travels in (its
// identity, the device of its current revision, its category, its revision and a content that is
// either the data or a deletion), and the dictionary entry. Decoding is the only gate: it checks in
// a fixed order and returns the first code; encoding writes what the value holds. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/wire/setting.h"
#include "apps/api/account_sync/wire/transcript.h"
#include "base/uuid.h"

namespace account_sync::wire {

// A record's compact form may take at most this many bytes (768 KiB); outbox operations too.
inline constexpr std::size_t kMaxRecordBytes = 786432;
// A dictionary text may take at most this many bytes.
inline constexpr std::size_t kMaxDictionaryTextBytes = 8192;

// In category order.
enum class Category : std::uint8_t { settings, dictionary, transcripts };
std::string_view category_name(Category category);
// Code: "unknown_category".
[[nodiscard]] json::Read<Category> parse_category(std::string_view name);

struct Entry {
  enum class Kind : std::uint8_t { hint, correction, snippet };
  Kind kind = Kind::hint;
  bool enabled = true;
  // hint: `text`; correction: `from`, `to`; snippet: `phrase`, `text`. `second` is empty for a hint.
  std::string first;
  std::string second;

  // The texts in reading order: one for a hint, two otherwise.
  std::vector<std::string_view> texts() const;
  json::Value encode() const;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// At most 8,192 bytes, no U+0000, and something besides white space and U+FEFF.
bool dictionary_text(std::string_view text);

struct Data {
  std::variant<Setting, Entry, history_wire::Transcript> value;

  Category category() const;
  // Decoded by category, then held against the record id.
  [[nodiscard]] static json::Read<Data> decode(Category category, const base::Uuid& record_id,
                                               const json::Value& value);
  json::Value encode() const;
  // A setting must carry its key's fixed id; an entry or transcript none of the nine. "id_mismatch".
  [[nodiscard]] json::Read<void> check_id(const base::Uuid& record_id) const;
  friend bool operator==(const Data&, const Data&) = default;
};

// A record's content: the data, or nothing for a deletion.
using Content = std::optional<Data>;

[[nodiscard]] json::Read<Content> decode_content(Category category, const base::Uuid& record_id,
                                                 const json::Value& value);
json::Value encode_content(const Content& content);

struct Record {
  base::Uuid id;
  base::Uuid origin_device_id;
  Category category = Category::settings;
  std::uint64_t revision = 1;
  Content content;

  bool deleted() const { return !content.has_value(); }
  [[nodiscard]] static json::Read<Record> decode(const json::Value& value);
  json::Value encode() const;
  friend bool operator==(const Record&, const Record&) = default;
};

}  // namespace account_sync::wire

// The categories' wire names, in declaration order: also the stored form of a category.
template <>
struct base::json::Enum<account_sync::wire::Category> {
  static constexpr std::array<std::string_view, 3> names = {"settings", "dictionary", "transcripts"};
};

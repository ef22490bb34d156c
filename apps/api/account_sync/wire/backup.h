// The portable file: a user's synchronised settings and dictionary as one JSON document that moves
// between installations without an account. Each record keeps its id and the device its content
// came from, so an import can tell a record it already has from a new one. Decoding checks the
// byte size before parsing and the list lengths before any record is read, then returns the first
// failure as a code; encoding never validates (the exporter runs `check` on what it built). Pure;
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/wire/record.h"
#include "base/uuid.h"

namespace account_sync::wire {

inline constexpr std::string_view kPortableFormat = "vantel-quillo-portable";
// The whole file, checked on the raw bytes.
inline constexpr std::size_t kMaxBackupBytes = 524288;
inline constexpr std::size_t kMaxBackupSettings = 9;
inline constexpr std::size_t kMaxBackupDictionary = 600;
// Per entry kind: hints, corrections, snippets.
inline constexpr std::size_t kMaxBackupEntriesPerKind = 200;
// The dictionary list in compact form.
inline constexpr std::size_t kMaxBackupDictionaryBytes = 262144;

// One record of the file; its category is the category of its data.
struct ExportRecord {
  base::Uuid id;
  base::Uuid origin_device_id;
  Data data;

  // Codes: "not_an_object", "unexpected_fields", "unsupported_version", "not_a_string",
  // "unknown_category", "wrong_category", "invalid_uuid", then the data's own codes.
  [[nodiscard]] static json::Read<ExportRecord> decode(const json::Value& value, Category expected);
  json::Value encode() const;
  friend bool operator==(const ExportRecord&, const ExportRecord&) = default;
};

struct Backup {
  base::Uuid export_id;
  std::uint64_t created_at_ms = 0;
  std::vector<ExportRecord> settings;
  std::vector<ExportRecord> dictionary;

  // The file's bytes. Codes: "too_large", "malformed_json", "not_an_object", "not_a_portable_file",
  // "unsupported_version", "unexpected_fields", "not_a_string", "invalid_uuid", "not_a_safe_integer",
  // "not_an_array", "too_many_records", a record's codes, then check()'s.
  [[nodiscard]] static json::Read<Backup> decode(std::string_view bytes);
  // Ids unique across both lists, at most 200 entries of each kind, the dictionary list's compact
  // form at most 262,144 bytes. Codes: "duplicate_id", "too_many_entries", "dictionary_too_large".
  [[nodiscard]] json::Read<void> check() const;
  json::Value encode() const;
  // The file as the exporter writes it: encode() in json::pretty form.
  std::string text() const;
  friend bool operator==(const Backup&, const Backup&) = default;
};

// The compact size of a dictionary list of these records, as check() measures it against
// kMaxBackupDictionaryBytes. The dictionary's save bounds itself by it too, so that whatever it
// stores can be exported.
std::size_t dictionary_list_bytes(const std::vector<ExportRecord>& records);

}  // namespace account_sync::wire

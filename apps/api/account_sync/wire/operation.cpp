/*
 * Converts an operation between JSON and its typed form, and gives the record it produces at a
 * chosen revision. Decoding bounds the size, picks the member set by category, then checks the
 * fields in a fixed order and returns the first failure. Content is decoded last because it needs
 * the category and record id.
 */
#include "apps/api/account_sync/wire/operation.h"

#include <array>

#include "apps/api/account_sync/wire/text.h"
#include "base/result.h"

namespace account_sync::wire {

using json::fail;
using json::Read;

Read<Operation> Operation::decode(const json::Value& value) {
  // Measured in compact form, so whitespace in the received text does not count.
  if (json::compact_size(value) > kMaxRecordBytes) return fail("record_too_large");
  const json::Value* category = json::find(value, "category");
  // Only a peek to choose the member set; a category that is not a string counts as not
  // transcripts here and is refused further down.
  const bool transcripts = category != nullptr && category->is_string() && *category == "transcripts";
  // The enrollment id must stay last, because other categories use just the first 11 names and so
  // refuse it as unexpected.
  static constexpr std::array<std::string_view, 12> kMembers = {
      "schema_version", "uid",       "account_epoch",    "consent_generation", "category", "operation_id",
      "device_id",      "record_id", "origin_device_id", "base_revision",      "content",  "history_enrollment_id"};
  TRY(json::object(value, std::span<const std::string_view>(kMembers.data(), transcripts ? 12 : 11)));
  if (json::unsigned_value(value["schema_version"]) != std::optional<std::uint64_t>(1))
    return fail("unsupported_version");
  Operation op;
  op.record_id = TRY(json::uuid(value, "record_id"));
  auto category_text = TRY(json::string(value, "category"));
  op.category = TRY(parse_category(category_text));
  auto uid = TRY(json::string(value, "uid"));
  const auto characters = scalar_count(uid);
  if (characters < 1 || characters > 128 || uid.find('\0') != std::string_view::npos) return fail("invalid_uid");
  op.uid = std::string(uid);
  op.base_revision = TRY(json::uint(value, "base_revision"));
  // The following revision would no longer be a safe integer, so 2^53 - 1 is refused while 2^53 -
  // 2 still passes.
  if (op.base_revision == json::kMaxSafeInteger) return fail("revision_exhausted");
  op.account_epoch = TRY(json::positive(value, "account_epoch"));
  op.consent_generation = TRY(json::positive(value, "consent_generation"));
  if (transcripts) op.history_enrollment_id = TRY(json::uuid(value, "history_enrollment_id"));
  op.operation_id = TRY(json::uuid(value, "operation_id"));
  op.device_id = TRY(json::uuid(value, "device_id"));
  op.origin_device_id = TRY(json::uuid(value, "origin_device_id"));
  op.content = TRY(decode_content(op.category, op.record_id, value["content"]));
  return op;
}

json::Value Operation::encode() const {
  json::Value out = json::Value::object();
  out["schema_version"] = std::uint64_t{1};
  out["uid"] = uid;
  out["account_epoch"] = account_epoch;
  out["consent_generation"] = consent_generation;
  out["category"] = category_name(category);
  out["operation_id"] = operation_id.to_string();
  out["device_id"] = device_id.to_string();
  out["record_id"] = record_id.to_string();
  out["origin_device_id"] = origin_device_id.to_string();
  out["base_revision"] = base_revision;
  out["content"] = encode_content(content);
  // Left out when unset, never written as null, which matches the 11-member form that decode()
  // expects.
  if (history_enrollment_id) out["history_enrollment_id"] = history_enrollment_id->to_string();
  return out;
}

Record Operation::record(std::uint64_t revision) const {
  return Record{record_id, origin_device_id, category, revision, content};
}

}  // namespace account_sync::wire

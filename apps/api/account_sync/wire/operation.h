// One outbox operation: a change to one record that a device decided to write to the cloud, bound
// to the account, its epoch and the category's consent generation when it was queued, so that an
// operation left from an earlier sign-in, reset or consent is never written. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/api/account_sync/json/strict.h"
#include "apps/api/account_sync/wire/record.h"
#include "base/uuid.h"

namespace account_sync::wire {

struct Operation {
  std::string uid;
  std::uint64_t account_epoch = 1;
  std::uint64_t consent_generation = 1;
  Category category = Category::settings;
  base::Uuid operation_id;
  base::Uuid device_id;
  base::Uuid record_id;
  base::Uuid origin_device_id;
  std::uint64_t base_revision = 0;  // 0 for a new record
  Content content;
  // Present exactly for transcripts.
  std::optional<base::Uuid> history_enrollment_id;

  // Codes: "record_too_large", "unsupported_version", "unknown_category", "invalid_uid",
  // "revision_exhausted", the strict readers' and the content's.
  [[nodiscard]] static json::Read<Operation> decode(const json::Value& value);
  json::Value encode() const;
  // The record this operation writes, at `revision`.
  Record record(std::uint64_t revision) const;
  bool deletes() const { return !content.has_value(); }
  friend bool operator==(const Operation&, const Operation&) = default;
};

}  // namespace account_sync::wire

// The decoded account document and the outcome of committing one outbox operation. Pure values.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "apps/api/account_sync/wire/consent.h"
#include "apps/api/account_sync/wire/record.h"

namespace account_sync::wire {

struct Account {
  std::uint64_t account_epoch = 1;
  bool active = true;
  Consent consent;
  std::optional<std::uint64_t> transcripts_reset_generation;
  friend bool operator==(const Account&, const Account&) = default;
};

// Why an operation can never be committed in its form; numbered in this order.
enum class Refusal : std::uint8_t {
  WrongUser,
  AccountInactive,
  EpochChanged,
  CategoryOff,
  GenerationChanged,
  EnrollmentChanged,
  ReceiptMismatch,
  Deleted,
  Immutable,
  Invalid,
  MissingRecord,
  FamilyFull,
};

struct Committed {
  Record record;  // as committed
  friend bool operator==(const Committed&, const Committed&) = default;
};
struct Stale {
  Record record;  // the cloud's current record, past the operation's base
  friend bool operator==(const Stale&, const Stale&) = default;
};
struct Rejected {
  Refusal refusal;
  friend bool operator==(const Rejected&, const Rejected&) = default;
};
using Decision = std::variant<Committed, Stale, Rejected>;

}  // namespace account_sync::wire
